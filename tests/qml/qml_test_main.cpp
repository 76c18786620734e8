// Runs the QML tests against a real client state that is never started (so
// it touches no files and no network): the screens bind to it exactly as they
// do in the client.
#include <app_state/vpn_state.h>
#include <model/routing_policy.h>
#include <support/detached.h>
#include <ui/shell/client_state_types.h>
#include <ui/shell/screen_defaults.h>

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

// Operations a QML test cannot call on the state directly.
class StateDriver : public QObject {
    Q_OBJECT
public:
    explicit StateDriver(tavrin::VpnState &state) : m_state(state) {}

    Q_INVOKABLE void failToSaveRoutingPreset()
    {
        // The state shows the failure itself; nothing else can fail here.
        tavrin::runDetached(m_state.setRoutingPreset(tavrin::RoutingPreset::global), [](std::exception_ptr) {});
    }

private:
    tavrin::VpnState &m_state;
};

tavrin::VpnStateDependencies refusingWrites()
{
    tavrin::VpnStateDependencies dependencies;
    dependencies.routingPolicyWriter = [](tavrin::RoutingPolicy) -> QCoro::Task<void> {
        throw std::runtime_error("read-only disk");
        co_return;
    };
    return dependencies;
}

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { tavrin::applyScreenDefaults(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        tavrin::QmlVpnState::provideTo(*engine, m_state);
        engine->addImportPath(QStringLiteral("qrc:/"));
        qmlRegisterSingletonInstance("TavrinTest", 1, 0, "StateDriver", &m_driver);
    }

private:
    tavrin::VpnState m_state{false, refusingWrites()};
    StateDriver m_driver{m_state};
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(state_bindings, Setup)

#include "qml_test_main.moc"
