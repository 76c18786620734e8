#pragma once

#include <model/node_entry.h>
#include <model/usage.h>

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tavrin {

// The account card: "已用 x / quota", the quota reading "额度未知" when
// unknown and "不限额" when 0; "尚未取得账号用量" before usage arrived.
QString accountUsageText(const std::optional<Usage> &usage);

// The account's usage bar; none unless a quota above 0 is known.
std::optional<double> accountUsageBar(const std::optional<Usage> &usage);

// "已核实套餐剩余 sum · counted/all 台" over the nodes whose rows state a
// verified remaining figure; none when no row does. The sum is in binary
// units only when every counted node counts in them.
std::optional<QString> verifiedRemainingSummary(const QList<NodeEntry> &nodes, const QDateTime &now);

} // namespace tavrin
