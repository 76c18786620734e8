/*
 * Assembles a scripted controller, a scripted measurement driver and a client, then signs the
 * client in. The dependency callback captures `this`, so the object must stay at its address while
 * the client can use it.
 */
#include "measurement_client.h"

namespace tavrin::test {

namespace {

QList<ScriptedController::CatalogNode> numberedNodes(int count)
{
    QList<ScriptedController::CatalogNode> nodes;
    for (int i = 1; i <= count; ++i)
        nodes.append(ScriptedController::CatalogNode(QStringLiteral("n%1").arg(i)));
    return nodes;
}

} // namespace

MeasurementClient::MeasurementClient(const QList<ScriptedController::CatalogNode> &nodes)
    : client(controller, LifecycleState::hidden, SignedInClient::Start::now, {},
             [this](VpnStateDependencies &dependencies) {
                 dependencies.measurementDriver = [this](DesktopXray &) { return driver.driver(); };
             })
{
    // The account, catalog and grant expiry are in place before signIn(). The expiry is one hour
    // ahead on the client's virtual clock.
    controller.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    controller.setCatalog(nodes, clock().now());
    controller.grantExpiry = clock().now().addSecs(3600);
    client.signIn();
}

MeasurementClient::MeasurementClient(int count) : MeasurementClient(numberedNodes(count))
{
}

NodeEntry MeasurementClient::node(const QString &id) const
{
    for (const NodeEntry &entry : client.state->catalog().nodes()) {
        if (entry.id == id)
            return entry;
    }
    // An unknown id gives a default-constructed entry, not an error.
    return {};
}

} // namespace tavrin::test
