#pragma once

#include <model/node_entry.h>

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace tavrin {

// The nodes the catalog page lists, one row per node. A new catalog or a
// toggled favourite changes only the rows that differ (blocks inserted,
// removed or moved, rows updated in place), so a view over thousands of nodes
// keeps its scroll position, its open menu and its focus while the catalog
// refreshes. A catalog changed in too many separate places is shown by a
// reset instead.
class NodeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { nodeIdRole = Qt::UserRole + 1, nameRole, countryRole, continentRole, canConnectRole, favoriteRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `nodes` with `favorites` marked, in blocks of rows, or by one
    // reset when that would take more than a few dozen blocks; in time
    // linear in the rows either way.
    void show(const QList<NodeEntry> &nodes, const QSet<QString> &favorites);
    const NodeEntry &nodeAt(int row) const { return m_rows.at(row).node; }

private:
    struct Row {
        NodeEntry node;
        bool favorite = false;
        bool operator==(const Row &) const = default;
    };

    void removeVanished(const QSet<QString> &nextIds);
    void moveKept(const QList<QString> &keptOrder);
    void insertArrived(const QList<Row> &next, const QSet<QString> &oldIds);
    void updateChanged(const QList<Row> &next);

    QList<Row> m_rows;
};

} // namespace tavrin
