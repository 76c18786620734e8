#include "catalog_listing.h"

#include "vps_provider.h"
#include <ui/text/country_name.h>

#include <algorithm>

namespace tavrin {

QStringList providerChoices(const QList<NodeEntry> &nodes)
{
    QStringList choices;
    for (const NodeEntry &node : nodes)
        choices.append(vpsProvider(node));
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

bool matchesNodeQuery(const NodeEntry &node, const QString &query)
{
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty())
        return true;
    const QString searched = node.name + u' ' + countryName(node.country) + u' ' + node.country + u' ' + node.id;
    return searched.toLower().contains(wanted);
}

} // namespace tavrin
