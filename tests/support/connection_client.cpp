/*
 * Gives tests a signed-in client whose driver works against a loopback rig, and the steps that
 * move it through virtual time. The constructor fills the scripted controller with a catalog and a
 * grant shaper before it signs in, so later grants point at nodes of the rig. runUntil alternates
 * real I/O with jumps of the manual clock, and connectTo drives a connect through it.
 */
#include "connection_client.h"

#include "real_work_pause.h"
#include "vpn_state_probe.h"

namespace tavrin::test {

ConnectionClient::ConnectionClient(const QStringList &nodeIds, SignedInClient::Adjust adjust)
    : client(
        controller, LifecycleState::hidden, SignedInClient::Start::now,
        [this](ManualClock &clock) {
            // The rig needs the client's clock, so it is built here, when the client asks for its
            // driver; the policy callback and the grant shaper rely on it being set.
            rig.emplace(clock);
            return std::make_unique<DesktopXray>([this] { return rig->policy; }, rig->seams());
        },
        std::move(adjust))
{
    controller.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    auto items = ScriptedController::Json::array();
    for (const QString &id : nodeIds)
        items.push_back(
            {{"id", id.toStdString()}, {"name", id.toStdString()}, {"country", "US"}, {"can_connect", true}});
    controller.catalog = {{"items", items}};
    controller.grantExpiry = clock().now().addSecs(3600);
    // wrongExit is looked up at each grant, so a test may change it between connects.
    controller.shapeGrant = [this](const QString &nodeId, ScriptedController::Json &grant) {
        const FakeNode &node = rig->nodeFor(nodeId);
        grant["host"] = "127.0.0.1";
        grant["port"] = node.port();
        grant["uuid"] = node.key().toStdString();
        grant["expected_egress_ip"] = wrongExit.contains(nodeId) ? "127.0.0.250" : node.exitAddress().toStdString();
        grant["expected_country_code"] = "US";
    };
    client.signIn();
    state().setMode(ConnectionMode::localProxy);
}

// The driver leaves a running core to whoever disconnects, so the client
// cleans up before it goes, moving the clock for a core slow to stop.
ConnectionClient::~ConnectionClient()
{
    // At most 100 rounds pass, 10 s of virtual time, so the loop ends even if the disconnect never
    // settles.
    const Completion<void> done = startTask(state().disconnect());
    for (int step = 0; step < 100 && !done.isSettled(); ++step) {
        letRealWorkRun(std::chrono::milliseconds(10));
        clock().advance(std::chrono::milliseconds(100));
    }
}

NodeEntry ConnectionClient::node(const QString &id) const
{
    for (const NodeEntry &entry : client.state->catalog().nodes()) {
        if (entry.id == id)
            return entry;
    }
    return {};
}

bool runUntil(ConnectionClient &c, const std::function<bool()> &until, std::chrono::milliseconds limit)
{
    using namespace std::chrono_literals;
    std::chrono::milliseconds advanced{0};
    while (!until()) {
        if (advanced >= limit)
            return false;
        // A pending reconnect has nothing in flight; anything else may be
        // a core starting on a busy machine, which gets real time to do it.
        const bool waiting = bool(VpnStateProbe::connection(c.state()).reconnect().timer);
        letRealWorkRun(std::chrono::milliseconds(waiting ? 1 : 20));
        // Asked again after the real work, so the clock does not move once the condition holds.
        if (until())
            break;
        const std::chrono::milliseconds step = waiting ? 1s : 100ms;
        c.clock().advance(step);
        advanced += step;
    }
    return true;
}

bool connectTo(ConnectionClient &c, const QString &nodeId)
{
    const Completion<void> done = startTask(c.state().connect(c.node(nodeId)));
    // A failed connect settles too, so the phase decides; running out of time also gives false.
    return runUntil(c, [&] { return done.isSettled(); })
        && c.state().connection().phase() == ConnectionPhase::connected;
}

} // namespace tavrin::test
