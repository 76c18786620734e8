#pragma once

#include "fake_core_script.h"
#include "fake_node.h"
#include "probe_server.h"
#include "process_control.h"
#include "test_core_installation.h"

#include <core/driver/desktop_xray.h>
#include <model/proxy_profile.h>
#include <model/routing_policy.h>
#include <support/clock.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavrin::test {

// A whole loopback world for the core driver: the stand-in core installed in
// a temporary directory with its script, one fake node that leaves from its
// own loopback address, the probe endpoints behind it, and a driver wired to
// all of it on `clock`. Traffic routed direct by the core reaches the probe
// endpoints from 127.0.0.1, so a wrong exit is a real one.
class CoreRig {
public:
    explicit CoreRig(Clock &clock, RoutingPreset preset = RoutingPreset::global);

    // The seams of `driver`, for a test that builds a driver of its own.
    CoreDriverSeams seams() const;
    // A grant for the node, valid for an hour of the clock, expecting the
    // node's own exit address in "US" unless told otherwise.
    ProxyProfile grant(std::optional<QString> expectedExit = std::nullopt) const;
    // The same grant under another node id, for a second test of this node.
    ProxyProfile grantAs(const QString &nodeId) const;
    // The grant, its JSON changed by `edit` before it is read.
    ProxyProfile grantEdited(const std::function<void(nlohmann::ordered_json &)> &edit) const;
    // The core process of the last start, by its record; 0 before any start.
    qint64 lastCorePid() const;
    // A fake node of its own for `nodeId`, leaving from its own exit address,
    // with the probe hosts mapped as for the rig's node. Up to 199 of them.
    FakeNode &addNode(const QString &nodeId);
    // The node added for `nodeId`, or else the rig's node.
    const FakeNode &nodeFor(const QString &nodeId) const;

    Clock &clock;
    RoutingPolicy policy;
    TestCoreInstallation installation;
    FakeCoreScript script;
    ProbeServer probes;
    FakeNode node;
    QTemporaryDir storage;
    std::unique_ptr<DesktopXray> driver;
    std::map<QString, std::unique_ptr<FakeNode>> addedNodes;

private:
    ProxyProfile grantFor(const QString &nodeId, std::optional<QString> expectedExit,
                          const std::function<void(nlohmann::ordered_json &)> &edit = {}) const;
};

// The four ports a start was configured with (HTTP and SOCKS or TUN, exit
// probe, metrics), from the configuration it read on stdin.
QList<quint16> configuredPorts(const CoreStartRecord &record);

// How many starts in run mode were alive at `atMs` (ms since the epoch, as
// the records keep time). A start killed outright leaves no end time; it
// counts as alive for as long as its process still runs.
int instancesAliveAt(const QList<CoreStartRecord> &records, qint64 atMs);

} // namespace tavrin::test
