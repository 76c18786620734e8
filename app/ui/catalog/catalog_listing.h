#pragma once

#include <model/catalog_filter.h>
#include <model/direct_test_status.h>
#include <model/node_entry.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace tavrin {

// The provider filter's choices: every node's provider once, sorted.
QStringList providerChoices(const QList<NodeEntry> &nodes);

// The provider the page filters by: `chosen` while some node still has it,
// else the empty text, which lists every provider.
QString effectiveProvider(const QString &chosen, const QStringList &choices);

// Whether a node of `status` belongs under the catalog `filter`.
bool passesCatalogFilter(DirectTestStatus status, CatalogFilter filter);

// Whether the search text `query` (trimmed, any case; blank matches all)
// occurs in the node's name, country name, country code or id.
bool matchesNodeQuery(const NodeEntry &node, const QString &query);

} // namespace tavrin
