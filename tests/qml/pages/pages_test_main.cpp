// Runs the settings and usage pages and their dialogs against a client state
// signed in to a scripted controller ("alice", password "pw"), with a catalog
// whose nodes show each kind of usage row. Routing lists are kept in memory.
#include <model/routing_policy.h>
#include <signed_in_client.h>
#include <test_ca.h>
#include <ui/shell/client_state_types.h>
#include <ui/shell/screen_defaults.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

using namespace tavrin;
using namespace tavrin::test;

namespace {

using Json = ScriptedController::Json;

std::string isoTime(const QDateTime &time)
{
    return time.toString(Qt::ISODate).toStdString();
}

// Three nodes: verified figures with a measured month, figures a day and
// more old (so "余量待核" with the previous reading), and no plan at all.
Json usageCatalog(const QDateTime &now)
{
    const qint64 gb = 1'000'000'000;
    Json verified{{"id", "tokyo"},
                  {"name", "东京 A"},
                  {"country", "JP"},
                  {"can_connect", true},
                  {"provider_capacity_bytes", 1000 * gb},
                  {"provider_remaining_bytes", 640 * gb},
                  {"provider_used_bytes", 360 * gb},
                  {"provider_observed_at", isoTime(now.addSecs(-3600))},
                  {"provider_usage_status", "current"},
                  {"server_month_traffic",
                   {{"received_bytes", 210 * gb}, {"sent_bytes", 35 * gb}, {"observed_at", isoTime(now)}}}};
    Json old{{"id", "frankfurt"},
             {"name", "法兰克福 B"},
             {"country", "DE"},
             {"can_connect", true},
             {"provider_capacity_bytes", 2 * 1024 * gb},
             {"provider_remaining_bytes", 500 * gb},
             {"provider_used_bytes", 1500 * gb},
             {"provider_observed_at", isoTime(now.addSecs(-25 * 3600))},
             {"provider_capacity_unit", "binary"}};
    Json unknown{{"id", "sanjose"}, {"name", "圣何塞 C"}, {"country", "US"}, {"can_connect", true}};
    return Json{{"items", Json::array({verified, old, unknown})}};
}

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { tavrin::applyScreenDefaults(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Made here, not with the setup: the setup exists before the
        // application, and the controller's server needs its event loop.
        trustTestCertificateAuthority();
        m_controller.emplace();
        m_controller->addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
        m_controller->usage = Json{{"total_up_bytes", 0},
                                   {"total_down_bytes", 0},
                                   {"used_bytes", qint64(1536) << 20},
                                   {"quota_bytes", qint64(10) << 30},
                                   {"items", Json::array()}};
        m_client.emplace(*m_controller, LifecycleState::resumed, SignedInClient::Start::now,
                         SignedInClient::CoreFactory{}, [](VpnStateDependencies &dependencies) {
                             dependencies.routingPolicyLoader = []() -> QCoro::Task<RoutingPolicy> {
                                 co_return RoutingPolicy();
                             };
                             dependencies.routingPolicyWriter = [](RoutingPolicy) -> QCoro::Task<void> { co_return; };
                         });
        // Fresh or a day old by the state's own clock, which the pages read.
        m_controller->catalog = usageCatalog(m_client->clock.now());
        m_client->signIn();
        runTask(m_client->state->refresh());

        QmlVpnState::provideTo(*engine, *m_client->state);
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("screenGrabDirectory"),
                                                  qEnvironmentVariable("TAVRIN_SCREEN_GRABS"));
    }

private:
    std::optional<ScriptedController> m_controller;
    std::optional<SignedInClient> m_client;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(settings_pages, Setup)

#include "pages_test_main.moc"
