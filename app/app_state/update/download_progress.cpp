#include "download_progress.h"

namespace tavrin {

namespace {

// Redrawing the bar for every chunk would redraw the screen hundreds of
// times a second on a fast link; a point at a time is as much as anyone sees.
constexpr double smallestStep = 0.01;

} // namespace

std::optional<double> nextShownProgress(std::optional<double> shown, qint64 received, qint64 total)
{
    if (total <= 0)
        return shown;
    const double fraction = double(received) / double(total);
    const bool smallStepForward = shown && fraction >= *shown && fraction - *shown < smallestStep && received < total;
    return smallStepForward ? shown : std::optional<double>(fraction);
}

} // namespace tavrin
