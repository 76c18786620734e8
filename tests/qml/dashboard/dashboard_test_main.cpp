// Runs the dashboard's QML tests against a real client state signed in on
// a scripted controller; node tests go to a scripted driver, so a test can
// count them without a core.
#include <measurement_client.h>
#include <test_ca.h>
#include <vpn_state_probe.h>

#include <support/detached.h>
#include <ui/shell/client_state_types.h>

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

using tavrin::test::ScriptedController;

// The catalog entries the tests choose from, in catalog order.
ScriptedController::Json catalogEntry(const QString &id)
{
    struct Entry {
        const char *id;
        const char *name;
        const char *country;
        const char *continent;
        bool usable;
    };
    static const Entry entries[] = {
        {"jp1", "东京-Karvl", "JP", "asia", true},          {"hk1", "香港-ByteVirt", "HK", "asia", true},
        {"sg1", "新加坡-Karvl", "SG", "asia", true},        {"de1", "法兰克福-Karvl", "DE", "europe", true},
        {"us1", "洛杉矶-ByteVirt", "US", "americas", true}, {"locked", "伦敦-Karvl", "GB", "europe", false},
    };
    for (const Entry &entry : entries) {
        if (id == QLatin1String(entry.id))
            return {{"id", entry.id},
                    {"name", entry.name},
                    {"country", entry.country},
                    {"continent", entry.continent},
                    {"can_connect", entry.usable},
                    {"can_test_direct", false}};
    }
    return {};
}

// What a QML test asks of the controller and the node tests.
class DashboardDriver : public QObject {
    Q_OBJECT
public:
    explicit DashboardDriver(tavrin::test::MeasurementClient &client) : m_client(client) {}

    // The controller's catalog becomes the nodes `ids`, and the client
    // refreshes.
    Q_INVOKABLE void showCatalog(const QStringList &ids)
    {
        auto items = ScriptedController::Json::array();
        for (const QString &id : ids)
            items.push_back(catalogEntry(id));
        show(std::move(items));
    }
    // The same with `count` nodes in Tokyo, "n1" to "n<count>": a list far
    // longer than the screen.
    Q_INVOKABLE void showLongCatalog(int count)
    {
        auto items = ScriptedController::Json::array();
        for (int i = 1; i <= count; ++i) {
            const std::string number = std::to_string(i);
            items.push_back({{"id", "n" + number},
                             {"name", "东京-Karvl " + number},
                             {"country", "JP"},
                             {"continent", "asia"},
                             {"can_connect", true},
                             {"can_test_direct", false}});
        }
        show(std::move(items));
    }
    // The state as it stands while connected to `nodeId` through a local
    // proxy, and back; no connect flow can get there without a core.
    Q_INVOKABLE void showConnectedTo(const QString &nodeId)
    {
        tavrin::ConnectionState &connection = tavrin::VpnStateProbe::connection(m_client.state());
        connection.setActiveNode(m_client.node(nodeId));
        connection.setPhase(tavrin::ConnectionPhase::connected);
        connection.publish(
            tavrin::ConnectionEvidence(QStringLiteral("203.0.113.7"), QStringLiteral("JP"), true, 10809, 80),
            tavrin::LocalProxyPorts::create(10809, 10808), m_client.clock().now());
        emit m_client.state().changed();
    }
    Q_INVOKABLE void showDisconnected()
    {
        tavrin::ConnectionState &connection = tavrin::VpnStateProbe::connection(m_client.state());
        connection.setActiveNode(std::nullopt);
        connection.setPhase(tavrin::ConnectionPhase::disconnected);
        connection.clearEvidence();
        emit m_client.state().changed();
    }
    Q_INVOKABLE int testsStarted() const { return m_client.driver.started(); }
    Q_INVOKABLE int grantRequests() const { return m_client.grantRequests(); }

private:
    void show(ScriptedController::Json items)
    {
        m_client.controller.catalog = ScriptedController::Json{{"items", std::move(items)}};
        tavrin::runDetached(m_client.state().refresh(), [](std::exception_ptr) {});
    }

    tavrin::test::MeasurementClient &m_client;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        tavrin::test::trustTestCertificateAuthority();
        m_client.emplace(QList<ScriptedController::CatalogNode>{});
        m_driver.emplace(*m_client);
        tavrin::QmlVpnState::provideTo(*engine, m_client->state());
        engine->addImportPath(QStringLiteral("qrc:/"));
        qmlRegisterSingletonInstance("TavrinTest", 1, 0, "DashboardDriver", &*m_driver);
    }

private:
    std::optional<tavrin::test::MeasurementClient> m_client;
    std::optional<DashboardDriver> m_driver;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(dashboard, Setup)

#include "dashboard_test_main.moc"
