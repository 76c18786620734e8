#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin::demo {

// The demo's node catalog: thirty nodes over every continent, each a fake
// node of its own, in turn showing every state of the hosting provider's
// figures (current, in binary units, stale, reset passed, missing, too old).
// Past thirty, the same nodes repeat under new ids on the same fake nodes.
struct DemoCatalog {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    QHash<QString, int> fakeNodeOf; // node id -> index into the thirty fake nodes
    QString deniedNode;             // the one node the accounts may not use
    QString refusingNode;           // its fake node closes every connection at once
    QString rejectingNode;          // its fake node refuses every key
};

inline constexpr int demoFakeNodeCount = 30;

DemoCatalog demoCatalog(int nodeCount, const QDateTime &now);

} // namespace tavrin::demo
