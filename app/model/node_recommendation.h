#pragma once

#include "node_entry.h"

#include <QDateTime>
#include <QList>

#include <chrono>
#include <optional>

namespace tavrin {

// What the automatic connection knows about one tested node.
struct NodeRecommendationSample {
    std::optional<double> latency; // milliseconds
    NodeEntry node;
    bool recentFailure = false;
    std::optional<double> speed; // download, Mbit/s
};

// Whether a health figure observed at `observedAt` still describes the node
// at `now`: it is present, not from the future, and at most `maxAge` old.
bool observationFresh(const std::optional<QDateTime> &observedAt, const QDateTime &now, std::chrono::seconds maxAge);

// One quality figure for the node of `sample`, 0..100: low latency, spare
// provider traffic, free memory and a high download speed raise it; accounts
// using the node right now lower it. Stale or nonsensical figures count as
// unknown, never as extremes.
double scoreNodeRecommendation(const NodeRecommendationSample &sample, const QDateTime &now);

// The nodes of `samples` best first, leaving out nodes this account can
// neither use nor test and nodes that failed recently. Equal scores put the
// "primary" tier first, then the smaller id; full ties keep the input order.
QList<NodeEntry> rankAutomaticNodes(const QList<NodeRecommendationSample> &samples, const QDateTime &now);

} // namespace tavrin
