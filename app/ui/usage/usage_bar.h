#pragma once

#include <QtGlobal>

namespace tavrin {

// The filled share of a usage bar: `used` / `total`, kept within 0…1 (an
// overdrawn plan shows a full bar, a negative figure an empty one).
double usageBarFraction(qint64 used, qint64 total);

} // namespace tavrin
