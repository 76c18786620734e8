/*
 * Formats a byte count by picking GB or TB first, then catching tiny amounts, then printing two
 * decimals.
 */
#include "node_traffic_text.h"

#include <ui/text/fixed_decimal.h>

namespace tavrin {

namespace {

// "10.50" -> "10.5", "10.00" -> "10".
QString withoutTrailingZeros(QString text)
{
    // Without this test "100" would lose its zeros and read "1".
    if (!text.contains(u'.'))
        return text;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

QString _nodeTrafficText(qint64 bytes, bool binary, bool compact)
{
    const qint64 base = binary ? 1024 : 1000;
    qint64 divisor = base * base * base;
    QString unit = QStringLiteral("GB");
    // Whole-number division: 999,999,999,999 decimal bytes give 999 and stay in GB,
    // 1,000,000,000,000 give 1000 and move to TB.
    if (bytes / divisor >= base) {
        divisor *= base;
        unit = QStringLiteral("TB");
    }
    // Below one hundredth: bytes * 100 < divisor, asked without overflowing.
    if (bytes > 0 && bytes < divisor && bytes * 100 < divisor)
        return QStringLiteral("<0.01 ") + unit;
    const QString value = fixedDecimal(bytes, divisor, 2);
    return (compact ? withoutTrailingZeros(value) : value) + u' ' + unit;
}

} // namespace tavrin
