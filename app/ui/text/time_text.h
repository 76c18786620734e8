#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tavrin {

// `time` as "2026-06-01 08:05:09" in `zone` (the screens pass the system's
// zone; tests pass their own, and it must be valid), or "未知" when there is
// none.
QString timeText(const std::optional<QDateTime> &time, const QTimeZone &zone);

} // namespace tavrin
