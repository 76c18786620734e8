#pragma once

#include <ui/dashboard/dashboard_controls.h>

#include <model/catalog_filter.h>
#include <model/node_entry.h>
#include <model/node_measurement.h>
#include <support/ordered_map.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tavrin {

class VpnState;

// Everything of the client state the catalog page's listing and cards are
// made from, apart from the live figures of the connection and the clock.
// The containers are shallow copies of the state's own, so that comparing
// with an unchanged state costs no work per node: a connected client
// notifies every second, mostly with nothing here changed.
struct CatalogPageInputs {
    QList<NodeEntry> nodes;
    bool provisionalCatalog = false;
    bool quotaUsedUp = false;
    CatalogFilter filter = CatalogFilter::all;
    OrderedMap<QString, bool> favorites;
    OrderedMap<QString, NodeMeasurement> measurements;
    OrderedMap<QString, QDateTime> measuredAt;
    OrderedMap<QString, QString> failures;
    OrderedMap<QString, QDateTime> failedAt;
    QSet<QString> queued;
    QList<QString> measuring;
    QHash<QString, double> liveSpeeds;
    std::optional<QString> liveSpeedNode;
    std::optional<double> liveSpeed;
    std::optional<QString> connectedNode; // the active node's id while connected
    DashboardActivity activity;

    bool operator==(const CatalogPageInputs &) const = default;

    // What `state` holds now.
    static CatalogPageInputs of(const VpnState &state);
};

// The live figures of the connection, which only the connected node's card
// shows.
struct CatalogLiveFigures {
    std::optional<int> latencyMs;
    std::optional<double> downloadMbps;

    bool operator==(const CatalogLiveFigures &) const = default;

    // What `state` holds now.
    static CatalogLiveFigures of(const VpnState &state);
};

} // namespace tavrin
