/*
 * Holds the session's catalog and keeps the node list model in step with it. Changes to the nodes
 * or favourites end in showNodes(), which hands the model the full list, so the fields must be set
 * before that call. None of these methods emits changed().
 */
#include "catalog_state.h"

#include <model/built_in_catalog.h>

#include <QSet>

namespace tavrin {

CatalogState::CatalogState(QObject *parent) : QObject(parent)
{
    showNodes();
}

const QList<NodeEntry> &CatalogState::displayNodes() const
{
    // A fetched catalog that is empty still has an update time, so it shows as empty, not as the
    // built-in one.
    return usingBuiltInCatalog() ? builtInCatalog() : m_nodes;
}

void CatalogState::replaceNodes(QList<NodeEntry> nodes, QDateTime updatedAt, bool fromSnapshot)
{
    m_nodes = std::move(nodes);
    m_catalogUpdatedAt = std::move(updatedAt);
    m_catalogFromSnapshot = fromSnapshot;
    showNodes();
}

void CatalogState::setRefreshErrors(std::optional<QString> catalogError, std::optional<QString> usageError)
{
    m_catalogError = std::move(catalogError);
    m_usageError = std::move(usageError);
}

void CatalogState::toggleFavorite(const QString &nodeId)
{
    if (!m_favorites.remove(nodeId))
        m_favorites.insert(nodeId, true);
    showNodes();
}

void CatalogState::startSession()
{
    m_catalogRequest = {};
    m_usageRequest = {};
    m_filter = CatalogFilter::all;
    m_favorites.clear();
    showNodes();
}

void CatalogState::reset()
{
    m_catalogRequest = {};
    m_usageRequest = {};
    m_catalogPollTimer.release();
    m_nodes = {};
    m_usage.reset();
    m_catalogUpdatedAt.reset();
    m_catalogFromSnapshot = false;
    m_catalogError.reset();
    m_usageError.reset();
    m_refreshing = false;
    // Nodes and update time are gone by now, so this lists the built-in catalog again.
    showNodes();
}

void CatalogState::showNodes()
{
    QSet<QString> favorites;
    for (const auto &entry : m_favorites)
        favorites.insert(entry.first);
    m_nodeList.show(displayNodes(), favorites);
}

} // namespace tavrin
