/*
 * Stateless rules that turn pixel sizes into layout choices; a width equal to a threshold gets the
 * wider layout.
 */
#include "screen_layout.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin {

bool isWideLayout(double width)
{
    return width >= 900;
}

double sidebarLogoSize(double height)
{
    // A height of 268 leaves 48, the smallest size kept; 267 leaves 47 and gives 0.
    const double size = std::clamp(height - 220, 0.0, 250.0);
    return size >= 48 ? size : 0;
}

int catalogGridColumns(double width)
{
    // Widest first, because the first match wins: 700 fails 950 and 800, then gives 4.
    constexpr std::array<std::pair<double, int>, 5> steps{{{950, 6}, {800, 5}, {660, 4}, {470, 3}, {290, 2}}};
    for (const auto &[from, columns] : steps) {
        if (width >= from)
            return columns;
    }
    return 1;
}

double nodeCardHeight(double scaledSixteen)
{
    return 324 * std::clamp(scaledSixteen, 16.0, 80.0) / 16;
}

} // namespace tavrin
