#pragma once

#include "core_rig.h"
#include "signed_in_client.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tavrin::test {

// A client signed in as "alice" in localProxy mode whose core driver runs a
// CoreRig's stand-in core on the client's clock; every grant of the
// controller sends its node to the rig's fake node, and promises the node's
// real exit unless the node is listed in `wrongExit` (a node given its own
// fake node with `rig->addNode` gets grants for that one). Catalog polls stay
// off.
struct ConnectionClient {
    ScriptedController controller;
    std::optional<CoreRig> rig;
    SignedInClient client;
    QSet<QString> wrongExit;

    // `adjust` changes what the state is built with (a scripted node tester).
    explicit ConnectionClient(const QStringList &nodeIds, SignedInClient::Adjust adjust = {});
    // Disconnects first, as the app shell does before it quits.
    ~ConnectionClient();

    VpnState &state() { return *client.state; }
    ManualClock &clock() { return client.clock; }
    // The catalog entry of `id`, as the state knows it.
    NodeEntry node(const QString &id) const;
    int grantRequests() const { return controller.count("/v1/connect/grants"); }
};

// Moves the client's clock on while real I/O runs: 100 ms at a time, or a
// second at a time while only a reconnect timer is pending; false when
// `limit` of virtual time passed first.
bool runUntil(ConnectionClient &c, const std::function<bool()> &until,
              std::chrono::milliseconds limit = std::chrono::seconds(60));
// Connects to `nodeId` and runs until the connect ends; true when it ended
// connected.
bool connectTo(ConnectionClient &c, const QString &nodeId);

} // namespace tavrin::test
