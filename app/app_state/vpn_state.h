#pragma once

#include "flow_context.h"
#include "lifecycle_binding.h"

#include <app_state/connection/connection_state.h>
#include <app_state/measurement/measurement_engine.h>
#include <app_state/measurement/measurement_state.h>
#include <app_state/session/catalog_state.h>
#include <app_state/session/routing_state.h>
#include <app_state/session/session_state.h>

#include <api/controller_api.h>
#include <core/driver/desktop_xray.h>
#include <model/connection_mode.h>
#include <model/routing_policy.h>
#include <model/subscription_format.h>
#include <storage/catalog_snapshot.h>
#include <storage/remembered_session.h>
#include <support/await_guard.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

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
// properties; only the operations below change them, and every operation ends
// with one changed() notification, which each concern forwards to its own
// bindings.
class VpnState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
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

    // Makes `state` the client state that the screens loaded by `engine` see;
    // it must outlive the engine's screens.
    static void provideTo(QQmlEngine &engine, VpnState &state);
    // Called by the engine for the singleton: the state provided to it.
    static VpnState *create(QQmlEngine *engine, QJSEngine *);

    const SessionState &session() const { return m_session; }
    const CatalogState &catalog() const { return m_catalog; }
    const RoutingState &routing() const { return m_routing; }
    const ConnectionState &connection() const { return m_connection; }
    const MeasurementState &measurements() const { return m_measurements; }
    // The driver of the proxy core.
    DesktopXray &core() const { return *m_core; }
    // The one message the screens show, if any.
    const std::optional<QString> &notice() const { return m_notice; }
    bool ready() const { return m_ready; }
    bool disposed() const { return m_disposed; }
    bool foreground() const { return m_foreground; }
    const bool tunAfterElevation;

    QCoro::Task<void> initialize();
    void dispose();
    void didChangeAppLifecycleState(LifecycleState state);
    // Shows a failure that escaped the operation that met it.
    void showFailure(const std::exception_ptr &failure);
    // Runs `operation` with nobody awaiting it, as a screen starts one:
    // whatever escapes it is shown as the notice while this state lives.
    void startOperation(QCoro::Task<void> operation);

    // The text a failure shows the user.
    static QString failureText(const std::exception_ptr &error) { return FlowContext::failureText(error); }
    // The controller no longer knows the session (401).
    static bool _invalidSession(const std::exception_ptr &error) { return FlowContext::invalidSession(error); }

    // Signing in and out.
    QCoro::Task<void> login(QString userName, QString password, bool remember);
    QCoro::Task<void> logout();
    QCoro::Task<void> _endSession(bool revoke, std::optional<QString> notice);
    bool signedIn() const { return m_session.signedIn(); }

    // Catalog and usage.
    QCoro::Task<void> refresh();
    QCoro::Task<void> _requestCatalog(std::shared_ptr<ControllerApi> client);
    QCoro::Task<void> _requestUsage(std::shared_ptr<ControllerApi> client);
    QCoro::Task<void> _pollCatalog();
    void setFilter(CatalogFilter filter);
    // The screens pass the filter as its number; others are ignored.
    Q_INVOKABLE void setFilter(int filter);
    Q_INVOKABLE void toggleFavorite(const QString &nodeId);

    // Routing policy.
    QCoro::Task<void> saveRoutingPolicy(RoutingPolicy policy);
    QCoro::Task<void> setRoutingPreset(RoutingPreset preset);

    // Connecting, staying connected and disconnecting.
    QCoro::Task<void> connect(NodeEntry node);
    bool canConnectNode(const NodeEntry &node) const;
    // An attempt, a reconnect or a disconnect owns the connection.
    bool connecting() const;
    QCoro::Task<void> disconnect();
    QList<ConnectionMode> modes() const;
    void setMode(ConnectionMode mode);
    bool canSwitchWindowsTun() const;
    QCoro::Task<void> setWindowsTun(bool on);
    // The live latency of the connection shown now, if fresh.
    std::optional<int> connectedLatencyMs() const;

    // Node tests. A user run tests the given nodes that can be tested at
    // all (one node: a full test with download), or every node (exit checks
    // only, a few at a time); either does nothing while another run is current.
    QCoro::Task<void> measureNodes(QList<NodeEntry> nodes);
    QCoro::Task<void> measureAllNodes();
    // Stops the user's run and waits until its tests are confirmed gone; an
    // automatic run is stopped by disconnecting.
    QCoro::Task<void> stopMeasurements();
    // What a node's card shows: pending while queued, skipped for a node that
    // cannot be tested on its own.
    DirectTestStatus nodeTestStatus(const NodeEntry &node) const;
    // The screens' form: the status of the catalog node `nodeId`, as a number.
    // The clock the state keeps its time by; screens judging the age of its
    // figures read it too.
    Clock &clock() const { return m_clock; }
    Q_INVOKABLE int nodeTestStatusOf(const QString &nodeId) const;
    DirectTestStatus directTestStatus(const QString &nodeId) const;
    // When the node's last test ended, failed or passed.
    std::optional<QDateTime> lastMeasurementAt(const QString &nodeId) const;
    // The running download speed shown for the node, in Mbit/s.
    std::optional<double> liveSpeedFor(const QString &nodeId) const;
    Q_INVOKABLE bool isMeasuringNode(const QString &nodeId) const;
    // A session, a core and quota left.
    bool canMeasure() const;
    // An automatic connection run owns the connection and is still testing.
    bool testingAutomatically() const;
    bool canStartAutomaticTesting() const;
    // The automatic button: tests every eligible node at once with the quick
    // limits, ranks those that passed and connects to the best one that
    // proves its exit, falling back down the ranking. One connection
    // generation carries the whole run, so anything newer ends it.
    QCoro::Task<void> connectAutomatically();

    // Account actions.
    QCoro::Task<void> changePassword(QString current, QString next);
    using CopyAction = std::function<QCoro::Task<void>(QString link)>;
    QCoro::Task<bool> copySubscriptionLink(CopyAction copy, SubscriptionFormat format);

    // The settings page's "clear this client's proxy": only while no
    // connection is up or being made. The notice is cleared, or tells why
    // the settings could not be put back.
    QCoro::Task<void> recoverSystemProxy();

    // What the screens' calls run on, for a test that drives one step on its
    // own or puts the state where no operation of its own can yet (a
    // connection, a failed test, a notice).
    struct Flows {
        const FlowContext &context;
        ConnectionState &connection;
        MeasurementState &measurements;
        MeasurementEngine &engine;
    };
    Flows flows() { return {m_context, m_connection, m_measurements, m_engine}; }

signals:
    void changed();

private:
    // Lets tests put the state where no operation of theirs can yet.
    friend struct VpnStateProbe;

    SessionState *sessionState() { return &m_session; }
    CatalogState *catalogState() { return &m_catalog; }
    RoutingState *routingState() { return &m_routing; }
    ConnectionState *connectionState() { return &m_connection; }
    MeasurementState *measurementState() { return &m_measurements; }
    QString noticeText() const { return m_notice.value_or(QString()); }

    void _notify();
    QCoro::Task<bool> copyLink(std::shared_ptr<ControllerApi> client, CopyAction copy, SubscriptionFormat format);
    void onTick(qint64 count);
    QCoro::Task<void> startUp();
    QCoro::Task<void> adoptStoredRoutingPolicy();
    // Puts back the system proxy a run that ended without its clean-up left
    // switched; the notice tells what was put back, or why not. Never throws.
    QCoro::Task<void> recoverLeftoverProxy();

    std::shared_ptr<ControllerApi> _controller();
    QCoro::Task<void> _restoreLogin();
    void _acceptLogin(std::shared_ptr<ControllerApi> adopted, bool remembered);
    QCoro::Task<std::optional<QString>> _clearRemembered();
    QCoro::Task<std::optional<bool>> authenticate(std::shared_ptr<ControllerApi> client, QString userName,
                                                  QString password, bool remember);
    QCoro::Task<void> adoptLogin(std::shared_ptr<ControllerApi> client, bool remember, bool stored, bool &holdsBusy);
    QCoro::Task<bool> rememberOrForget(std::shared_ptr<ControllerApi> client, bool remember);
    QCoro::Task<bool> confirmRevocation(std::shared_ptr<ControllerApi> old);
    void resetSession();
    // The staleness guard: the object lives, `client` is still the session,
    // and nothing ended it.
    AwaitGuard _sessionGuard(std::shared_ptr<ControllerApi> client);
    bool _current(const std::shared_ptr<ControllerApi> &client) const
    {
        return m_session.api() == client && !m_session.sessionBusy() && !m_disposed;
    }
    QCoro::Task<void> fetchCatalog(std::shared_ptr<ControllerApi> client);
    QCoro::Task<void> fetchUsage(std::shared_ptr<ControllerApi> client);
    void schedulePoll(const std::shared_ptr<ControllerApi> &client);
    void startPoll();
    void showRefreshFailures(const std::exception_ptr &catalogFailure, const std::exception_ptr &usageFailure);
    QCoro::Task<void> _saveCatalogSnapshot(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                           QDateTime time);
    QCoro::Task<void> _restoreCatalogSnapshot(std::shared_ptr<ControllerApi> client, Session session);
    QCoro::Task<void> storeSnapshotBriefly(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                           QDateTime time);
    QCoro::Task<void> dropSnapshot();

    // The connect flow.
    QCoro::Task<void> _connectCandidates(QList<NodeEntry> candidates,
                                         std::optional<int> automaticAttempt = std::nullopt,
                                         QHash<QString, ProxyProfile> testedProfiles = {});
    QCoro::Task<bool> _connectCandidate(std::shared_ptr<ControllerApi> api, int generation, NodeEntry node,
                                        std::optional<ProxyProfile> tested, std::exception_ptr &failure);
    bool _connectionReady();
    bool _quotaExhausted() const;
    void _beginCandidate(const NodeEntry &node);
    DesktopXray::PhaseReport _phaseReport(std::function<bool()> stillCurrent);
    void _publishConnection(const NodeEntry &node, const ProxyProfile &profile, ConnectionEvidence evidence,
                            int generation);
    void _releaseConnectCancellation(const std::shared_ptr<GrantCancellation> &cancellation);
    AwaitGuard _connectionGuard(std::shared_ptr<ControllerApi> api, int generation);
    void _markNodeFailure(const QString &nodeId, const std::exception_ptr &failure);

    // The lease of a published connection.
    void _watchLease(QDateTime expiresAt, int generation, bool retry = false);
    QCoro::Task<void> _renewLease(QDateTime expiresAt, int generation);
    bool _renewalMatches(const ProxyProfile &profile) const;
    QCoro::Task<void> _expireConnection(int generation);
    QCoro::Task<void> _checkConnectedExit(int generation);
    void _clearLease();

    // Losing a connection and getting it back.
    void _handleCoreFailure(const QString &message);
    QCoro::Task<void> _disconnectAndReconnect(int generation, QString message);
    // `message` is the notice when reconnecting is not allowed; with
    // `keepNotice` it also stays in view while the next attempt waits.
    void _scheduleReconnect(const QString &message, bool keepNotice = false);
    QCoro::Task<void> _reconnect(ReconnectIntent intent, int generation);
    void _cancelReconnect(bool clearIntent = false);
    void _failConnection(const QString &message);

    // Live statistics of the connection.
    QCoro::Task<void> _readDesktopStats();
    void _startStatsRead();

    // Disconnecting.
    QCoro::Task<void> _startDisconnect();
    QCoro::Task<void> _disconnectCore();
    // Cancels the automatic run's tests, within 10 s.
    QCoro::Task<void> _stopAutomaticTests();

    // The user's runs.
    QCoro::Task<void> _measureNodes(QList<NodeEntry> nodes, bool all);
    bool _measurementAllowed(bool all) const;
    QCoro::Task<void> _endManualRun(std::shared_ptr<Completion<void>> done, std::exception_ptr failure);
    QCoro::Task<void> _finishManualRun(std::shared_ptr<Completion<void>> done);
    void _failQueuedTests(const QString &text);
    // Stops the user's run: its grant requests and tests are cancelled and
    // its waiting candidates end without a result.
    void _cancelManualMeasurement();
    QCoro::Task<void> _confirmMeasurementStop(Completion<void> stop);
    // The automatic connection's steps.
    bool _eligibleForAutomatic(const NodeEntry &node) const;
    // Refreshes the catalog (and the usage) for at most 6 s each; only an
    // ended session (401) is passed on, other failures are ignored.
    QCoro::Task<void> _refreshAutomaticData(std::shared_ptr<ControllerApi> api, bool includeUsage = false);
    QCoro::Task<void> _automaticSteps(std::shared_ptr<ControllerApi> api, int run,
                                      std::shared_ptr<GrantCancellationSet> cancellations);
    void _finishAutomaticRun(int run, const std::shared_ptr<GrantCancellationSet> &cancellations);
    void _clearProbeProgress();

    VpnStateDependencies m_dependencies;
    Clock &m_clock;
    RememberedSessionStore m_rememberedSessions;
    CatalogSnapshotStore m_catalogSnapshots;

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
    FlowContext m_context;
    MeasurementEngine m_engine;
    QPointer<LifecycleBinding> m_lifecycleBinding;
    bool m_foreground = false;
    Subscription m_ticker;
    qint64 m_tickCount = 0;
    QMetaObject::Connection m_lifecycleConnection;
};

} // namespace tavrin
