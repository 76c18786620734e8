#pragma once

#include <model/node_entry.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrin {

// The quota line of a node card: "剩余 1.50 TB" while the provider's
// remaining figure counts, else the plan with " · 余量待核", or
// "剩余流量待核" without a known plan.
QString _nodeQuotaBalance(const NodeEntry &node, const QDateTime &now);

// The plan text of a node's usage row: "剩 x · used / capacity" while the
// figures count, "套餐 capacity · 余量待核" while they do not, or
// "等待本期账单" without a known plan.
QString nodePlanText(const NodeEntry &node, const QDateTime &now);

// The share of the plan used, for the row's bar; none when the row states
// no verified figures or the plan is empty.
std::optional<double> nodePlanUsage(const NodeEntry &node, const QDateTime &now);

} // namespace tavrin
