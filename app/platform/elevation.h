#pragma once

namespace tavrin::platform {

// Whether this process runs with the rights a TUN adapter needs:
// administrator rights on Windows, CAP_NET_ADMIN in its effective set
// elsewhere.
bool isElevated();

// How a client started without those rights gets them for TUN.
enum class ElevationPrompt {
    system,   // the system's own prompt (Windows)
    launcher, // the launcher the build names, which asks the user
    none,     // this build cannot ask: the client must be started with them
};
ElevationPrompt elevationPrompt();

} // namespace tavrin::platform
