/*
 * Turns nodes into a provider name and a lower-case search key, and answers the page's filter
 * questions from those. Nothing here keeps state. The text match is case-sensitive, so both sides
 * must be lowered first, the node by nodeListingKeys() and the query by nodeQueryKey().
 */
#include "catalog_listing.h"

#include "vps_provider.h"
#include <ui/text/country_name.h>

#include <algorithm>

namespace tavrin {

NodeListingKeys nodeListingKeys(const NodeEntry &node)
{
    const QString searched = node.name + u' ' + countryName(node.country) + u' ' + node.country + u' ' + node.id;
    return {vpsProvider(node), searched.toLower()};
}

QStringList providerChoices(const QList<NodeListingKeys> &nodes)
{
    QStringList choices;
    for (const NodeListingKeys &node : nodes)
        choices.append(node.provider);
    // std::unique drops only neighbouring equals, so sorting must come first: B, A, B turns into
    // A, B, B and then A, B.
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

QString effectiveProvider(const QString &chosen, const QStringList &choices)
{
    return choices.contains(chosen) ? chosen : QString();
}

bool passesCatalogFilter(DirectTestStatus status, CatalogFilter filter)
{
    switch (filter) {
    case CatalogFilter::all:
        return true;
    case CatalogFilter::available:
        return status == DirectTestStatus::passed;
    case CatalogFilter::unavailable:
        return status == DirectTestStatus::failed;
    case CatalogFilter::untested:
        return status == DirectTestStatus::pending;
    case CatalogFilter::skipped:
        return status == DirectTestStatus::skipped;
    }
    Q_UNREACHABLE();
}

QString nodeQueryKey(const QString &query)
{
    // A query of spaces alone ends up empty, and every key contains the empty text.
    return query.trimmed().toLower();
}

bool matchesNodeQuery(const NodeListingKeys &node, const QString &wanted)
{
    return node.searchKey.contains(wanted);
}

} // namespace tavrin
