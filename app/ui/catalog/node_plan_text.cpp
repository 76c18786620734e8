/*
 * Turns a node's provider plan into the card's quota line, the usage row's text and the fill of
 * that row's bar. Each public function takes its own ProviderFigures snapshot, so calls for one
 * row need the same `now` to agree.
 */
#include "node_plan_text.h"

#include "catalog_texts.h"
#include "node_traffic_text.h"
#include "provider_figures.h"
#include <ui/usage/usage_bar.h>

namespace tavrin {

namespace {

// Needs `figures.capacity` to be set, as it is dereferenced unchecked; both callers test it first.
QString unverifiedPlan(const ProviderFigures &figures)
{
    return planUnverifiedText(_nodeTrafficText(*figures.capacity, figures.binary, true));
}

} // namespace

QString _nodeQuotaBalance(const NodeEntry &node, const QDateTime &now)
{
    const auto figures = ProviderFigures::of(node, now);
    // Remaining bytes are enough here, even without a known capacity.
    if (figures.remaining)
        return remainingTrafficText(_nodeTrafficText(*figures.remaining, figures.binary));
    if (!figures.capacity)
        return remainingUnverifiedText();
    return unverifiedPlan(figures);
}

QString nodePlanText(const NodeEntry &node, const QDateTime &now)
{
    const auto figures = ProviderFigures::of(node, now);
    if (!figures.capacity)
        return awaitingBillText();
    if (!figures.remaining || !figures.used)
        return unverifiedPlan(figures);
    return planBalanceText(_nodeTrafficText(*figures.remaining, figures.binary),
                           _nodeTrafficText(*figures.used, figures.binary),
                           _nodeTrafficText(*figures.capacity, figures.binary, true));
}

std::optional<double> nodePlanUsage(const NodeEntry &node, const QDateTime &now)
{
    const auto figures = ProviderFigures::of(node, now);
    // A capacity of zero or less gives no bar, so usageBarFraction gets a positive plan size.
    if (!figures.capacity || !figures.remaining || !figures.used || *figures.capacity <= 0)
        return std::nullopt;
    return usageBarFraction(*figures.used, *figures.capacity);
}

} // namespace tavrin
