/*
 * Takes the plan figures from a node, holding back remaining and used bytes together unless status
 * and age both pass.
 */
#include "provider_figures.h"

namespace tavrin {

ProviderFigures ProviderFigures::of(const NodeEntry &node, const QDateTime &now)
{
    ProviderFigures figures;
    figures.capacity = node.providerCapacityBytes;
    figures.binary = node.providerCapacityUnit == u"binary";
    // An empty status counts as current, so then freshness alone decides.
    const bool current = node.providerUsageStatus.isEmpty() || node.providerUsageStatus == u"current";
    if (current && node.providerFreshAt(now)) {
        figures.remaining = node.providerRemainingBytes;
        figures.used = node.providerUsedBytes;
    }
    return figures;
}

} // namespace tavrin
