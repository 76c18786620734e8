#pragma once

#include <model/node_entry.h>

#include <QList>
#include <QString>

namespace tavrin {

// The continent a node is listed under: one of "asia", "europe",
// "americas", "africa", "oceania", "other". A catalog continent outside
// these (or "other") is derived from the node's country code.
QString nodeContinent(const NodeEntry &node);

// The heading of a continent key ("asia" gives "亚洲").
QString continentHeading(const QString &continent);

struct NodeGroup {
    QString continent;
    QList<NodeEntry> nodes;
};

// `nodes` by continent, continents in their fixed order, nodes in their
// given order; empty continents are left out.
QList<NodeGroup> _nodeGroups(const QList<NodeEntry> &nodes);

} // namespace tavrin
