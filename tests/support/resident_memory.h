#pragma once

#include <QFile>

#include <unistd.h>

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
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

} // namespace tavrin::test
