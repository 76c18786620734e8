#pragma once

#include <model/node_entry.h>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tavrin {

// "上次服务商面板已用 … · time": the provider's last used figure, shown when
// the row cannot state it as current (stale, past its reset, or old); none
// otherwise or without a used figure and its time.
std::optional<QString> previousProviderReading(const NodeEntry &node, const QDateTime &now, const QTimeZone &zone);

// "本月实测 total · 下行 received · 上行 sent", with " · 上次采样" for a
// stale sample; none without a measured month.
std::optional<QString> measuredMonthText(const NodeEntry &node);

// The measured month's tooltip, "网卡采样 " and the sample's time.
std::optional<QString> measuredMonthTooltip(const NodeEntry &node, const QTimeZone &zone);

} // namespace tavrin
