#pragma once

#include <QtGlobal>

namespace tavrin::test {

// AddressSanitizer holds freed memory back for a while to catch late uses,
// so under it the resident size says nothing about what the code keeps.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool residentSizeIsOurs = false;
#else
inline constexpr bool residentSizeIsOurs = true;
#endif
#else
inline constexpr bool residentSizeIsOurs = true;
#endif

// The process's resident memory in bytes, as the kernel counts it; 0 when
// it cannot be read.
qint64 residentBytes();

} // namespace tavrin::test
