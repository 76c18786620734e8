#pragma once

#include <QtGlobal>

#include <optional>

namespace tavrin {

// The fraction the update tile's bar shows after a progress report of
// `received` of `total` bytes, given the fraction `shown` now (none before
// the first). A report with no total leaves the bar alone. The bar moves in
// steps of at least one percentage point, always shows completion and
// follows a download that starts again from zero.
std::optional<double> nextShownProgress(std::optional<double> shown, qint64 received, qint64 total);

} // namespace tavrin
