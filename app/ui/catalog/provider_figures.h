#pragma once

#include <model/node_entry.h>

#include <QDateTime>

#include <optional>

namespace tavrin {

// A node's provider plan as the screens may state it at one moment: the
// capacity always, the remaining and used bytes only while the provider's
// figures are fresh and describe the current period. Every text about a
// node's plan, and the sum over all nodes, reads it from here, so that no
// screen states a figure that another one calls unverified.
struct ProviderFigures {
    std::optional<qint64> capacity;
    std::optional<qint64> remaining;
    std::optional<qint64> used;
    bool binary = false; // the provider counts in units of 1024

    static ProviderFigures of(const NodeEntry &node, const QDateTime &now);
};

} // namespace tavrin
