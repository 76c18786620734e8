#pragma once

#include "node_list_model.h"

#include <model/account_quota.h>
#include <model/catalog_filter.h>
#include <model/node_entry.h>
#include <model/usage.h>
#include <support/clock.h>
#include <support/ordered_map.h>
#include <support/shared_operation.h>

#include <QDateTime>
#include <QList>
#include <QObject>

#include <optional>

namespace tavrin {

// The catalog and the account usage of the signed-in session, where they
// came from, how the last refresh went, and the catalog page's filter and
// favourites. Also the fetches, the snapshot write and the poll timer in
// flight, so that ending a session drops them in one place.
class CatalogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavrin::NodeListModel *nodeList READ nodeList CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool fromSnapshot READ catalogFromSnapshot NOTIFY changed)
    Q_PROPERTY(bool builtIn READ usingBuiltInCatalog NOTIFY changed)
    Q_PROPERTY(int filter READ filterValue NOTIFY changed)
public:
    explicit CatalogState(QObject *parent = nullptr);

    const QList<NodeEntry> &nodes() const { return m_nodes; }
    const std::optional<QDateTime> &catalogUpdatedAt() const { return m_catalogUpdatedAt; }
    bool catalogFromSnapshot() const { return m_catalogFromSnapshot; }
    const std::optional<QString> &catalogError() const { return m_catalogError; }
    const std::optional<QString> &usageError() const { return m_usageError; }
    bool refreshing() const { return m_refreshing; }
    const std::optional<Usage> &usage() const { return m_usage; }
    // The account's quota for this month is used up.
    bool quotaUsedUp() const { return accountQuotaUsedUp(m_usage); }
    CatalogFilter filter() const { return m_filter; }
    const OrderedMap<QString, bool> &favorites() const { return m_favorites; }
    // No catalog was fetched or restored in this session yet.
    bool usingBuiltInCatalog() const { return !m_catalogUpdatedAt && m_nodes.isEmpty(); }
    // The nodes the screens list: the catalog, or the built-in one before it.
    const QList<NodeEntry> &displayNodes() const;
    NodeListModel *nodeList() { return &m_nodeList; }

    SharedOperation<void> &catalogRequest() { return m_catalogRequest; }
    SharedOperation<void> &usageRequest() { return m_usageRequest; }
    SharedOperation<void> &snapshotWrite() { return m_snapshotWrite; }
    Subscription &catalogPollTimer() { return m_catalogPollTimer; }

    // Replaces the catalog as a whole; `updatedAt` is local time.
    void replaceNodes(QList<NodeEntry> nodes, QDateTime updatedAt, bool fromSnapshot);
    void setUsage(Usage usage) { m_usage = std::move(usage); }
    void setRefreshing(bool refreshing) { m_refreshing = refreshing; }
    // The texts composed by the last refresh (none where its part worked).
    void setRefreshErrors(std::optional<QString> catalogError, std::optional<QString> usageError);
    void clearCatalogError() { m_catalogError.reset(); }
    void setFilter(CatalogFilter filter) { m_filter = filter; }
    void toggleFavorite(const QString &nodeId);
    // A new session starts with the page's default view and no fetch of the
    // previous session in sight (those finish unseen).
    void startSession();
    // Forgets everything of the session that ended.
    void reset();

signals:
    void changed();

private:
    int filterValue() const { return int(m_filter); }
    void showNodes();

    QList<NodeEntry> m_nodes;
    std::optional<QDateTime> m_catalogUpdatedAt;
    bool m_catalogFromSnapshot = false;
    std::optional<QString> m_catalogError;
    std::optional<QString> m_usageError;
    bool m_refreshing = false;
    std::optional<Usage> m_usage;
    CatalogFilter m_filter = CatalogFilter::all;
    OrderedMap<QString, bool> m_favorites;
    SharedOperation<void> m_catalogRequest;
    SharedOperation<void> m_usageRequest;
    SharedOperation<void> m_snapshotWrite;
    Subscription m_catalogPollTimer;
    NodeListModel m_nodeList;
};

} // namespace tavrin
