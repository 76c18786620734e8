#pragma once

#include "measurement_engine.h"

#include <model/node_entry.h>
#include <model/node_recommendation.h>
#include <support/ordered_map.h>

#include <QList>

namespace tavrin {

// The ranking input of the automatic connection: each of `nodes` that passed
// its test, in `nodes`' order, with its download speed and one latency
// measure for all of them: the 204 latency when every passed node has one,
// otherwise the exit check's time (so that no node is compared by a
// different measure than another).
QList<NodeRecommendationSample> automaticRankingSamples(const QList<NodeEntry> &nodes,
                                                        const OrderedMap<QString, MeasuredCandidate> &passed);

} // namespace tavrin
