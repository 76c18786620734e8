#include "node_list_model.h"

#include <algorithm>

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

// Each block inserted, removed or moved shifts the rows after it, in this
// model and in every view over it, so a change in many separate places costs
// blocks times rows. Beyond a few dozen blocks the list is no longer the one
// the user was reading, and one reset (linear, however scattered the change)
// loses nothing they could have kept.
constexpr qsizetype maxBlocks = 32;

// The number of separate blocks that turn `rows` into `next`: runs removed,
// runs inserted, and places where the kept nodes' order breaks (a bound on
// the moves). Fills `keptOrder` with the kept nodes' ids in their new order.
template<typename Row>
qsizetype blocksBetween(const QList<Row> &rows, const QList<Row> &next, const QSet<QString> &oldIds,
                        const QSet<QString> &nextIds, QList<QString> &keptOrder)
{
    qsizetype blocks = 0;
    QHash<QString, qsizetype> oldRank;
    bool inRun = false;
    for (const Row &row : rows) {
        const bool kept = nextIds.contains(row.node.id);
        blocks += !kept && !inRun;
        inRun = !kept;
        if (kept)
            oldRank.insert(row.node.id, oldRank.size());
    }
    inRun = false;
    qsizetype previousRank = -1;
    for (const Row &row : next) {
        const bool kept = oldIds.contains(row.node.id);
        blocks += !kept && !inRun;
        inRun = !kept;
        if (!kept)
            continue;
        const qsizetype rank = oldRank.value(row.node.id);
        blocks += rank != previousRank + 1;
        previousRank = rank;
        keptOrder.append(row.node.id);
    }
    return blocks;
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
    QList<QString> keptOrder;
    if (!uniqueIds(m_rows, rowId, oldIds) || !uniqueIds(next, rowId, nextIds)
        || blocksBetween(m_rows, next, oldIds, nextIds, keptOrder) > maxBlocks) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }
    removeVanished(nextIds);
    moveKept(keptOrder);
    insertArrived(next, oldIds);
    updateChanged(next);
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

void NodeListModel::moveKept(const QList<QString> &keptOrder)
{
    // The rows left are exactly the kept nodes; each row out of place is
    // brought forward together with the rows that follow it in both orders.
    qsizetype target = 0;
    while (target < keptOrder.size()) {
        if (m_rows[target].node.id == keptOrder[target]) {
            ++target;
            continue;
        }
        qsizetype from = target + 1;
        while (m_rows[from].node.id != keptOrder[target])
            ++from;
        qsizetype length = 1;
        while (from + length < m_rows.size() && m_rows[from + length].node.id == keptOrder[target + length])
            ++length;
        beginMoveRows({}, int(from), int(from + length - 1), {}, int(target));
        std::rotate(m_rows.begin() + target, m_rows.begin() + from, m_rows.begin() + from + length);
        endMoveRows();
        target += length;
    }
}

void NodeListModel::insertArrived(const QList<Row> &next, const QSet<QString> &oldIds)
{
    // The rows left are the kept nodes in their new order; every node of
    // `next` beyond them is inserted at its final position, a run at a time.
    qsizetype i = 0;
    while (i < next.size()) {
        if (oldIds.contains(next[i].node.id)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < next.size() && !oldIds.contains(next[end].node.id))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        m_rows.insert(i, end - i, Row{});
        std::copy(next.begin() + i, next.begin() + end, m_rows.begin() + i);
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
