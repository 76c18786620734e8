#include "fixed_decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tavrin {

namespace {

// Adds one unit in the last place of a string of decimal digits and points.
void incrementLastDigit(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it == '.')
            continue;
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// A value that rounds to zero reads without a sign.
QString withSign(std::string digits, bool negative)
{
    if (negative && digits.find_first_not_of("0.") != std::string::npos)
        digits.insert(digits.begin(), '-');
    return QString::fromLatin1(digits);
}

} // namespace

QString fixedDecimal(qint64 numerator, qint64 denominator, int decimals)
{
    Q_ASSERT(denominator > 0 && denominator <= std::numeric_limits<qint64>::max() / 10);
    Q_ASSERT(decimals >= 0 && decimals <= 9);
    // Long division, one digit at a time: the remainder stays below the
    // denominator, so nothing overflows and nothing is approximated.
    const bool negative = numerator < 0;
    const quint64 magnitude = negative ? 0 - quint64(numerator) : quint64(numerator);
    const auto divisor = quint64(denominator);
    std::string digits = std::to_string(magnitude / divisor);
    quint64 remainder = magnitude % divisor;
    if (decimals > 0)
        digits += '.';
    for (int i = 0; i < decimals; ++i) {
        remainder *= 10;
        digits += char('0' + remainder / divisor);
        remainder %= divisor;
    }
    if (2 * remainder >= divisor)
        incrementLastDigit(digits);
    return withSign(std::move(digits), negative);
}

QString fixedDecimal(double value, int decimals)
{
    Q_ASSERT(decimals >= 0 && decimals <= 9);
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // Every double has a finite decimal expansion; 1100 places hold all of
    // it, so the digit after the last kept one decides the rounding exactly.
    std::array<char, 1500> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), std::chars_format::fixed, 1100);
    std::string digits(buffer.data(), written.ptr);
    const std::size_t point = digits.find('.');
    const bool roundUp = digits[point + std::size_t(decimals) + 1] >= '5';
    digits.resize(decimals > 0 ? point + std::size_t(decimals) + 1 : point);
    if (roundUp)
        incrementLastDigit(digits);
    return withSign(std::move(digits), std::signbit(value));
}

} // namespace tavrin
