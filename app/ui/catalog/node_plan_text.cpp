#include "node_plan_text.h"

#include "node_traffic_text.h"
#include "provider_figures.h"
#include <ui/usage/usage_bar.h>

namespace tavrin {

namespace {

QString unverifiedPlan(const ProviderFigures &figures)
{
    return QStringLiteral("套餐 ") + _nodeTrafficText(*figures.capacity, figures.binary, true)
        + QStringLiteral(" · 余量待核");
}

} // namespace

QString _nodeQuotaBalance(const NodeEntry &node, const QDateTime &now)
{
    const auto figures = ProviderFigures::of(node, now);
    if (figures.remaining)
        return QStringLiteral("剩余 ") + _nodeTrafficText(*figures.remaining, figures.binary);
    if (!figures.capacity)
        return QStringLiteral("剩余流量待核");
    return unverifiedPlan(figures);
}

QString nodePlanText(const NodeEntry &node, const QDateTime &now)
{
    const auto figures = ProviderFigures::of(node, now);
    if (!figures.capacity)
        return QStringLiteral("等待本期账单");
    if (!figures.remaining || !figures.used)
        return unverifiedPlan(figures);
    return QStringLiteral("剩 ") + _nodeTrafficText(*figures.remaining, figures.binary) + QStringLiteral(" · ")
        + _nodeTrafficText(*figures.used, figures.binary) + QStringLiteral(" / ")
        + _nodeTrafficText(*figures.capacity, figures.binary, true);
}

std::optional<double> nodePlanUsage(const NodeEntry &node, const QDateTime &now)
{
    const auto figures = ProviderFigures::of(node, now);
    if (!figures.capacity || !figures.remaining || !figures.used || *figures.capacity <= 0)
        return std::nullopt;
    return usageBarFraction(*figures.used, *figures.capacity);
}

} // namespace tavrin
