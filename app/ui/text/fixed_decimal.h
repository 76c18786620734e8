#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// Every figure the screens write with a fixed number of decimals goes through
// these two, so that one value never reads differently on two screens. They
// round the exact value, halves away from zero (3456 / 1024 = 3.375 gives
// "3.38"), and always write US English digits: a point, no grouping.

// `numerator` / `denominator` exactly; `denominator` must be above 0 (and below 2^63 / 10) and
// `decimals` between 0 and 9.
QString fixedDecimal(qint64 numerator, qint64 denominator, int decimals);

// The exact binary value of `value`; a value that is not finite gives "—".
QString fixedDecimal(double value, int decimals);

} // namespace tavrin
