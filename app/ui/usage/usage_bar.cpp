/*
 * Computes a bar's filled share without dividing by zero: 30 of 120 gives 0.25, 5 of 0 gives 1.
 */
#include "usage_bar.h"

#include <algorithm>

namespace tavrin {

double usageBarFraction(qint64 used, qint64 total)
{
    if (total <= 0)
        return used > 0 ? 1.0 : 0.0;
    return std::clamp(double(used) / double(total), 0.0, 1.0);
}

} // namespace tavrin
