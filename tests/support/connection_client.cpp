#include "connection_client.h"

namespace tavrin::test {

ConnectionClient::ConnectionClient(const QStringList &nodeIds, SignedInClient::Adjust adjust)
    : client(
          controller, LifecycleState::hidden, SignedInClient::Start::now,
          [this](ManualClock &clock) {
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
    Completion<void> done;
    detail::settleFrom(state().disconnect(), done);
    for (int step = 0; step < 100 && !done.isSettled(); ++step) {
        QTest::qWait(10);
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

} // namespace tavrin::test
