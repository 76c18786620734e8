#pragma once

namespace tavrin::platform {

// Whether this build is for Windows. Code that differs between systems only
// in how it uses portable libraries branches on this with `if constexpr`, so
// that every build compiles the forms of all systems.
inline constexpr bool buildingForWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

} // namespace tavrin::platform
