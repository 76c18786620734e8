/*
 * Formats a byte count in the largest binary unit that keeps it at 1 or more.
 */
#include "byte_text.h"

#include "fixed_decimal.h"

#include <array>

namespace tavrin {

QString byteText(qint64 bytes)
{
    constexpr qint64 step = 1024;
    // Negative counts also end here, as plain bytes.
    if (bytes < step)
        return QString::number(bytes) + QStringLiteral(" B");
    static const std::array<QString, 5> units{QStringLiteral("KiB"), QStringLiteral("MiB"), QStringLiteral("GiB"),
                                              QStringLiteral("TiB"), QStringLiteral("PiB")};
    qint64 divisor = step;
    std::size_t unit = 0;
    // 1048576 / 1024 is 1024, so it moves on to 1.00 MiB; the last unit has no limit.
    while (unit + 1 < units.size() && bytes / divisor >= step) {
        divisor *= step;
        ++unit;
    }
    return fixedDecimal(bytes, divisor, 2) + u' ' + units[unit];
}

} // namespace tavrin
