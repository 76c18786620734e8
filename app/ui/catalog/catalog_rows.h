#pragma once

#include "node_groups.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace tavrin {

// One row of the catalog list: a continent's heading, or one line of its
// grid of cards.
struct CatalogRow {
    enum class Kind { heading, cards };

    Kind kind = Kind::heading;
    QString key;        // stays the same while the row shows the same place: "asia", "asia/2"
    QString heading;    // "亚洲", on a heading row
    QString count;      // "3 台", on a heading row
    QVariantList cards; // what each card of a cards row shows, in order

    bool operator==(const CatalogRow &) const = default;
};

// The continent groups as one list of rows: each heading followed by its
// nodes' cards, `columns` to a row (at least one); `card` says what a
// node's card shows.
QList<CatalogRow> catalogRows(const QList<NodeGroup> &groups, int columns,
                              const std::function<QVariantMap(const NodeEntry &)> &card);

} // namespace tavrin
