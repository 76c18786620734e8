#pragma once

#include <model/catalog_filter.h>
#include <model/direct_test_status.h>
#include <model/node_entry.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace tavrin {

// What the page lists a node by, worked out once for each catalog that
// arrives rather than on every change of the page.
struct NodeListingKeys {
    QString provider;  // as vpsProvider() names it
    QString searchKey; // name, country name, country code and id, lower-case
};

// The keys of `node`.
NodeListingKeys nodeListingKeys(const NodeEntry &node);

// The provider filter's choices: every node's provider once, sorted.
QStringList providerChoices(const QList<NodeListingKeys> &nodes);

// The provider the page filters by: `chosen` while some node still has it,
// else the empty text, which lists every provider.
QString effectiveProvider(const QString &chosen, const QStringList &choices);

// Whether a node of `status` belongs under the catalog `filter`.
bool passesCatalogFilter(DirectTestStatus status, CatalogFilter filter);

// The search text `query` as nodes are matched by it: trimmed, any case.
QString nodeQueryKey(const QString &query);

// Whether `wanted` (a nodeQueryKey(); blank matches all) occurs in the
// node's name, country name, country code or id.
bool matchesNodeQuery(const NodeListingKeys &node, const QString &wanted);

} // namespace tavrin
