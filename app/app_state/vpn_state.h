#pragma once

#include "flow_context.h"
#include "lifecycle_binding.h"

#include <app_state/connection/connection_flow.h>
#include <app_state/connection/connection_state.h>
#include <app_state/measurement/measurement_engine.h>
#include <app_state/measurement/measurement_flow.h>
#include <app_state/measurement/measurement_state.h>
#include <app_state/session/catalog_state.h>
#include <app_state/session/routing_state.h>
#include <app_state/session/session_flow.h>
#include <app_state/session/session_state.h>

#include <api/controller_api.h>
#include <core/driver/desktop_xray.h>
#include <model/connection_mode.h>
#include <model/routing_policy.h>
#include <model/subscription_format.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// What VpnState is built with. Production uses the defaults; tests hand in a
// manual clock, a scripted controller origin and fake bindings.
struct VpnStateDependencies {
    Clock *clock = &systemClock();
    std::function<QCoro::Task<QString>()> deviceIdentityLoader;
    // The window's lifecycle; none when the UI has not provided one yet.
    std::function<LifecycleBinding *()> lifecycleBinding;
    // Controller origin and verification key; default to the build settings.
    QString controllerOrigin;
    QString verificationKey;
    // The host's protection of the remembered login; without it a login is
    // never remembered.
    SessionProtection *sessionProtection = nullptr;
    std::function<QCoro::Task<RoutingPolicy>()> routingPolicyLoader;
    std::function<QCoro::Task<void>(RoutingPolicy)> routingPolicyWriter;
    // Makes the one core driver the state keeps for its whole life; tests
    // choose its clock, installation, route answer and registry.
    std::function<std::unique_ptr<DesktopXray>(DesktopXray::RoutingPolicySource)> coreFactory;
    // The checks and the elevation request of the TUN switch.
    std::shared_ptr<TunGuard> tunGuard;
    // The calls that run node tests; the core driver's own when empty.
    std::function<MeasurementDriver(DesktopXray &)> measurementDriver;
};

// The one observable object that holds everything the client knows while it
// runs. Each concern keeps its fields in an object of its own (session,
// catalog, routing, connection, measurements), which the screens read through
// properties. The operations live in flows that write those concerns: the
// session flow over the measurement flow over the connection flow over the
// node-test engine. Every operation ends with one changed() notification,
// which each concern forwards to its own bindings.
class VpnState : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavrin::SessionState *session READ sessionState CONSTANT)
    Q_PROPERTY(tavrin::CatalogState *catalog READ catalogState CONSTANT)
    Q_PROPERTY(tavrin::RoutingState *routing READ routingState CONSTANT)
    Q_PROPERTY(tavrin::ConnectionState *connection READ connectionState CONSTANT)
    Q_PROPERTY(tavrin::MeasurementState *measurements READ measurementState CONSTANT)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString notice READ noticeText NOTIFY changed)
    Q_PROPERTY(bool canMeasure READ canMeasure NOTIFY changed)
    Q_PROPERTY(bool testingAutomatically READ testingAutomatically NOTIFY changed)
    Q_PROPERTY(bool canStartAutomaticTesting READ canStartAutomaticTesting NOTIFY changed)
public:
    explicit VpnState(bool tunAfterElevation, VpnStateDependencies dependencies = {});
    ~VpnState() override;

    // The concerns, as the screens read them.
    const SessionState &session() const { return m_session; }
    const CatalogState &catalog() const { return m_catalog; }
    const RoutingState &routing() const { return m_routing; }
    const ConnectionState &connection() const { return m_connection; }
    const MeasurementState &measurements() const { return m_measurements; }
    // The driver of the proxy core.
    DesktopXray &core() const { return *m_core; }
    // The clock the state keeps its time by; screens judging the age of its
    // figures read it too.
    Clock &clock() const { return m_clock; }
    // The one message the screens show, if any.
    const std::optional<QString> &notice() const { return m_notice; }
    // Start-up has finished, whether or not it worked.
    bool ready() const { return m_ready; }
    // After dispose() nothing runs any more.
    bool disposed() const { return m_disposed; }
    // The window is in front.
    bool foreground() const { return m_foreground; }
    const bool tunAfterElevation;

    // Starts the client once: device identity, leftover proxy, routing
    // policy, remembered login, then a refresh.
    QCoro::Task<void> initialize();
    // Stops everything this state started; idempotent.
    void dispose();
    // Polls and statistics run only while the window is in front.
    void didChangeAppLifecycleState(LifecycleState state);
    // Shows a failure that escaped the operation that met it.
    void showFailure(const std::exception_ptr &failure) { m_context.showFailure(failure); }
    // Runs `operation` with nobody awaiting it, as a screen starts one:
    // whatever escapes it is shown as the notice while this state lives.
    void startOperation(QCoro::Task<void> operation);

    // The text a failure shows the user.
    static QString failureText(const std::exception_ptr &error);
    // The controller no longer knows the session (401).
    static bool _invalidSession(const std::exception_ptr &error) { return FlowContext::invalidSession(error); }

    // Signing in and out; see SessionFlow. Login waits for start-up.
    QCoro::Task<void> login(QString userName, QString password, bool remember);
    QCoro::Task<void> logout() { return m_sessionFlow.logout(); }
    bool signedIn() const { return m_session.signedIn(); }

    // Catalog and usage; see SessionFlow.
    QCoro::Task<void> refresh() { return m_sessionFlow.refresh(); }
    QCoro::Task<void> _pollCatalog() { return m_sessionFlow._pollCatalog(); }
    void setFilter(CatalogFilter filter);
    // The screens pass the filter as its number; others are ignored.
    Q_INVOKABLE void setFilter(int filter);
    Q_INVOKABLE void toggleFavorite(const QString &nodeId);

    // Routing policy; see SessionFlow.
    QCoro::Task<void> saveRoutingPolicy(RoutingPolicy policy) { return m_sessionFlow.saveRoutingPolicy(policy); }
    QCoro::Task<void> setRoutingPreset(RoutingPreset preset) { return m_sessionFlow.setRoutingPreset(preset); }

    // Connecting, staying connected and disconnecting; see ConnectionFlow.
    QCoro::Task<void> connect(NodeEntry node) { return m_connectionFlow.connect(std::move(node)); }
    bool canConnectNode(const NodeEntry &node) const { return m_connectionFlow.canConnectNode(node); }
    bool connecting() const { return m_connectionFlow.connecting(); }
    QCoro::Task<void> disconnect() { return m_connectionFlow.disconnect(); }
    QList<ConnectionMode> modes() const { return ConnectionFlow::modes(); }
    void setMode(ConnectionMode mode) { m_connectionFlow.setMode(mode); }
    bool canSwitchWindowsTun() const { return m_connectionFlow.canSwitchWindowsTun(); }
    QCoro::Task<void> setWindowsTun(bool on) { return m_connectionFlow.setWindowsTun(on); }
    std::optional<int> connectedLatencyMs() const { return m_connectionFlow.connectedLatencyMs(); }
    QCoro::Task<void> recoverSystemProxy() { return m_connectionFlow.recoverSystemProxy(); }

    // Node tests and the automatic connection; see MeasurementFlow.
    QCoro::Task<void> measureNodes(QList<NodeEntry> nodes) { return m_measurementFlow.measureNodes(std::move(nodes)); }
    QCoro::Task<void> measureAllNodes() { return m_measurementFlow.measureAllNodes(); }
    QCoro::Task<void> stopMeasurements() { return m_measurementFlow.stopMeasurements(); }
    DirectTestStatus nodeTestStatus(const NodeEntry &node) const { return m_measurementFlow.nodeTestStatus(node); }
    DirectTestStatus directTestStatus(const QString &id) const { return m_measurementFlow.directTestStatus(id); }
    std::optional<QDateTime> lastMeasurementAt(const QString &id) const
    {
        return m_measurementFlow.lastMeasurementAt(id);
    }
    std::optional<double> liveSpeedFor(const QString &id) const { return m_measurementFlow.liveSpeedFor(id); }
    Q_INVOKABLE bool isMeasuringNode(const QString &id) const { return m_measurementFlow.isMeasuringNode(id); }
    bool canMeasure() const { return m_measurementFlow.canMeasure(); }
    bool testingAutomatically() const { return m_measurementFlow.testingAutomatically(); }
    // A session, a device and a finished start-up.
    bool canStartAutomaticTesting() const;
    QCoro::Task<void> connectAutomatically() { return m_measurementFlow.connectAutomatically(); }

    // Account actions; see SessionFlow.
    QCoro::Task<void> changePassword(QString current, QString next)
    {
        return m_sessionFlow.changePassword(std::move(current), std::move(next));
    }
    using CopyAction = SessionFlow::CopyAction;
    QCoro::Task<bool> copySubscriptionLink(CopyAction copy, SubscriptionFormat format)
    {
        return m_sessionFlow.copySubscriptionLink(std::move(copy), format);
    }

    // What the screens' calls run on, for a test that drives one step on its
    // own or puts the state where no operation of its own can yet (a
    // connection, a failed test, a notice).
    struct Flows {
        const FlowContext &context;
        ConnectionState &connection;
        MeasurementState &measurements;
        MeasurementEngine &engine;
        ConnectionFlow &connect;
        MeasurementFlow &measurement;
        SessionFlow &session;
    };
    Flows flows();

signals:
    void changed();

private:
    // The getters of the properties above.
    SessionState *sessionState() { return &m_session; }
    CatalogState *catalogState() { return &m_catalog; }
    RoutingState *routingState() { return &m_routing; }
    ConnectionState *connectionState() { return &m_connection; }
    MeasurementState *measurementState() { return &m_measurements; }
    QString noticeText() const { return m_notice.value_or(QString()); }

    // Emits changed(), unless disposed.
    void _notify();
    // Every second: a lapsed lease ends, statistics and ages move on.
    void onTick(qint64 count);
    // The start-up steps that may fail; the first failure skips the rest.
    QCoro::Task<void> startUp();

    VpnStateDependencies m_dependencies;
    Clock &m_clock;
    SessionState m_session;
    CatalogState m_catalog;
    RoutingState m_routing;
    ConnectionState m_connection;
    MeasurementState m_measurements;
    std::unique_ptr<DesktopXray> m_core;
    std::optional<QString> m_notice;
    bool m_started = false;
    bool m_ready = false;
    bool m_disposed = false;
    bool m_foreground = false;
    FlowContext m_context;
    MeasurementEngine m_engine;
    ConnectionFlow m_connectionFlow;
    MeasurementFlow m_measurementFlow;
    SessionFlow m_sessionFlow;
    QPointer<LifecycleBinding> m_lifecycleBinding;
    Subscription m_ticker;
    qint64 m_tickCount = 0;
    QMetaObject::Connection m_lifecycleConnection;
};

} // namespace tavrin
