/*
 * Serves the catalog rows to a view and turns each new list into the smallest run of removals and
 * insertions between a common start and end. Rows are matched by key alone at first, which settles
 * the structure. A second pass then compares whole rows and announces those whose contents differ.
 * A single card can also be replaced without going through a full list.
 */
#include "catalog_rows_model.h"

namespace tavrin {

int CatalogRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CatalogRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CatalogRow &row = m_rows.at(index.row());
    switch (role) {
    case kindRole:
        return row.kind == CatalogRow::Kind::heading ? QStringLiteral("heading") : QStringLiteral("cards");
    case keyRole:
        return row.key;
    case headingRole:
        return row.heading;
    case countRole:
        return row.count;
    case cardsRole:
        return row.cards;
    default:
        return {};
    }
}

QHash<int, QByteArray> CatalogRowsModel::roleNames() const
{
    return {{kindRole, "kind"}, {keyRole, "key"}, {headingRole, "heading"}, {countRole, "count"}, {cardsRole, "cards"}};
}

void CatalogRowsModel::show(const QList<CatalogRow> &rows)
{
    const auto sameKey = [](const CatalogRow &a, const CatalogRow &b) { return a.key == b.key; };
    const qsizetype shorter = std::min(m_rows.size(), rows.size());
    qsizetype prefix = 0;
    while (prefix < shorter && sameKey(m_rows.at(prefix), rows.at(prefix)))
        ++prefix;
    qsizetype suffix = 0;
    // Limiting the suffix to what the prefix left over keeps a row from being counted in both.
    // From asia, asia/0, europe, europe/0 to the same list with asia/1 added, prefix and suffix
    // are both 2, so one row is inserted at 2.
    while (suffix < shorter - prefix
           && sameKey(m_rows.at(m_rows.size() - 1 - suffix), rows.at(rows.size() - 1 - suffix)))
        ++suffix;
    if (prefix + suffix < m_rows.size() || prefix + suffix < rows.size())
        replaceMiddle(rows, prefix, suffix);
    // Must come after the structural change: only then do both lists have the same length and the
    // same key at each position, which updateChanged relies on when it indexes them together.
    updateChanged(rows);
}

void CatalogRowsModel::replaceCard(qsizetype row, qsizetype column, const QVariantMap &card)
{
    if (row >= m_rows.size() || column >= m_rows.at(row).cards.size() || m_rows.at(row).cards.at(column) == card)
        return;
    m_rows[row].cards[column] = card;
    emit dataChanged(index(int(row)), index(int(row)));
}

void CatalogRowsModel::replaceMiddle(const QList<CatalogRow> &next, qsizetype prefix, qsizetype suffix)
{
    if (const qsizetype gone = m_rows.size() - prefix - suffix; gone > 0) {
        // The last row is inclusive: 6 old rows with prefix 2 and suffix 1 lose rows 2 to 4.
        beginRemoveRows({}, int(prefix), int(prefix + gone - 1));
        m_rows.remove(prefix, gone);
        endRemoveRows();
    }
    if (const qsizetype arrived = next.size() - prefix - suffix; arrived > 0) {
        beginInsertRows({}, int(prefix), int(prefix + arrived - 1));
        // Makes room with blank rows and fills them before endInsertRows, so the view is told of
        // the rows once they hold their contents.
        m_rows.insert(prefix, arrived, CatalogRow{});
        std::copy(next.begin() + prefix, next.begin() + prefix + arrived, m_rows.begin() + prefix);
        endInsertRows();
    }
}

void CatalogRowsModel::updateChanged(const QList<CatalogRow> &next)
{
    for (qsizetype i = 0; i < next.size(); ++i) {
        // Rows just inserted already equal their counterpart and are passed over here.
        if (m_rows.at(i) == next.at(i))
            continue;
        m_rows[i] = next.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

} // namespace tavrin
