/*
 * Flattens the continent groups into one list of heading and card rows, asking the caller's
 * function for the contents of each card.
 */
#include "catalog_rows.h"

#include "catalog_texts.h"

#include <algorithm>

namespace tavrin {

QList<CatalogRow> catalogRows(const QList<NodeGroup> &groups, int columns,
                              const std::function<QVariantMap(const NodeEntry &)> &card)
{
    // At least 1, since a step of 0 would keep the loop over a group's nodes from ever advancing.
    const qsizetype perRow = std::max(columns, 1);
    QList<CatalogRow> rows;
    for (const NodeGroup &group : groups) {
        rows.append({CatalogRow::Kind::heading,
                     group.continent,
                     continentHeading(group.continent),
                     groupCountText(group.nodes.size()),
                     {}});
        // With 7 nodes and 3 per row, first is 0, 3 and 6, giving the keys "asia/0" to "asia/2",
        // the last row holding one card.
        for (qsizetype first = 0; first < group.nodes.size(); first += perRow) {
            CatalogRow line{
                CatalogRow::Kind::cards, group.continent + u'/' + QString::number(first / perRow), {}, {}, {}};
            for (qsizetype i = first; i < std::min(first + perRow, group.nodes.size()); ++i)
                line.cards.append(card(group.nodes.at(i)));
            rows.append(std::move(line));
        }
    }
    return rows;
}

} // namespace tavrin
