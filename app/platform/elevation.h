#pragma once

namespace tavrin::platform {

// Whether this process runs with the rights a TUN adapter needs:
// administrator rights on Windows, CAP_NET_ADMIN in its effective set
// elsewhere.
bool isElevated();

} // namespace tavrin::platform
