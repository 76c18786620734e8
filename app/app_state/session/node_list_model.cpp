#include "node_list_model.h"

namespace tavrin {

namespace {

// Node ids are unique in a decoded catalog; a list that repeats one cannot be
// matched row by row and is shown by a reset instead.
template<typename List, typename IdOf>
bool uniqueIds(const List &list, IdOf idOf, QSet<QString> &ids)
{
    ids.reserve(list.size());
    for (const auto &item : list)
        ids.insert(idOf(item));
    return ids.size() == list.size();
}

} // namespace

int NodeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NodeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case nodeIdRole:
        return row.node.id;
    case Qt::DisplayRole:
    case nameRole:
        return row.node.name;
    case countryRole:
        return row.node.country;
    case continentRole:
        return row.node.continent;
    case canConnectRole:
        return row.node.canConnect;
    case favoriteRole:
        return row.favorite;
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeListModel::roleNames() const
{
    return {{nodeIdRole, "nodeId"},         {nameRole, "name"},
            {countryRole, "country"},       {continentRole, "continent"},
            {canConnectRole, "canConnect"}, {favoriteRole, "favorite"}};
}

void NodeListModel::show(const QList<NodeEntry> &nodes, const QSet<QString> &favorites)
{
    QList<Row> next;
    next.reserve(nodes.size());
    for (const NodeEntry &node : nodes)
        next.append({node, favorites.contains(node.id)});

    QSet<QString> oldIds;
    QSet<QString> nextIds;
    const auto rowId = [](const Row &row) { return row.node.id; };
    if (!uniqueIds(m_rows, rowId, oldIds) || !uniqueIds(next, rowId, nextIds) || !keepsOrder(next)) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }
    removeVanished(nextIds);
    insertArrived(next);
    updateChanged(next);
}

// True when the nodes present before and after appear in the same order.
bool NodeListModel::keepsOrder(const QList<Row> &next) const
{
    QHash<QString, qsizetype> position;
    position.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        position.insert(next[i].node.id, i);
    qsizetype last = -1;
    for (const Row &row : m_rows) {
        const auto found = position.constFind(row.node.id);
        if (found == position.constEnd())
            continue;
        if (*found < last)
            return false;
        last = *found;
    }
    return true;
}

void NodeListModel::removeVanished(const QSet<QString> &nextIds)
{
    // From the end, one contiguous run at a time, so row numbers ahead of
    // the run stay valid.
    qsizetype end = m_rows.size();
    while (end > 0) {
        if (nextIds.contains(m_rows[end - 1].node.id)) {
            --end;
            continue;
        }
        qsizetype begin = end - 1;
        while (begin > 0 && !nextIds.contains(m_rows[begin - 1].node.id))
            --begin;
        beginRemoveRows({}, int(begin), int(end - 1));
        m_rows.remove(begin, end - begin);
        endRemoveRows();
        end = begin;
    }
}

void NodeListModel::insertArrived(const QList<Row> &next)
{
    // The rows left are exactly the kept nodes, in their new order; every
    // node of `next` beyond them is inserted at its final position.
    QSet<QString> kept;
    kept.reserve(m_rows.size());
    for (const Row &row : m_rows)
        kept.insert(row.node.id);
    qsizetype i = 0;
    while (i < next.size()) {
        if (kept.contains(next[i].node.id)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < next.size() && !kept.contains(next[end].node.id))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        for (qsizetype j = i; j < end; ++j)
            m_rows.insert(j, next[j]);
        endInsertRows();
        i = end;
    }
}

void NodeListModel::updateChanged(const QList<Row> &next)
{
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (m_rows[i] == next[i])
            continue;
        m_rows[i] = next[i];
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed);
    }
}

} // namespace tavrin
