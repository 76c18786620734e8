/*
 * Builds the client's state and flows, takes them through start-up and a one-second tick, and
 * tears them down. initialize() runs startUp() once and then sets m_ready whether or not that
 * worked; login() does nothing until then. Changes are reported through _notify(), whose single
 * changed() signal is forwarded to each concern. dispose() raises m_disposed before it cancels
 * anything, which silences _notify() and stops start-up at its next check.
 */
#include "vpn_state.h"

#include <core/network/system_tun_guard.h>
#include <model/failures/failure_text.h>
#include <model/texts/session_texts.h>
#include <platform/elevation.h>
#include <storage/device_identity.h>
#include <storage/routing_preferences.h>
#include <storage/unavailable_session_protection.h>
#include <support/detached.h>

#include <build_settings.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// Without the host's protection nothing is ever remembered. The fallback has
// no state and lives as long as the process, so a store still waiting on it
// after the client state is gone never touches freed memory.
SessionProtection &protectionOf(const VpnStateDependencies &dependencies)
{
    static UnavailableSessionProtection unavailable;
    return dependencies.sessionProtection ? *dependencies.sessionProtection : unavailable;
}

// The dependencies a caller left empty, filled with the production ones.
VpnStateDependencies withDefaults(VpnStateDependencies dependencies)
{
    // sessionProtection and measurementDriver are not filled here: protectionOf and
    // measurementDriverOf pick their fallbacks, the second because it needs the finished core.
    if (!dependencies.deviceIdentityLoader)
        dependencies.deviceIdentityLoader = loadDeviceIdentity;
    if (!dependencies.routingPolicyLoader)
        dependencies.routingPolicyLoader = loadRoutingPolicy;
    if (!dependencies.routingPolicyWriter)
        dependencies.routingPolicyWriter = writeRoutingPolicy;
    if (dependencies.controllerOrigin.isEmpty())
        dependencies.controllerOrigin = QString::fromUtf8(build::controllerOrigin);
    if (dependencies.verificationKey.isEmpty())
        dependencies.verificationKey = QString::fromUtf8(build::verificationKey);
    if (!dependencies.coreFactory) {
        dependencies.coreFactory = [](DesktopXray::RoutingPolicySource routingPolicyOf) {
            return std::make_unique<DesktopXray>(std::move(routingPolicyOf), CoreDriverSeams::system());
        };
    }
    if (!dependencies.tunGuard)
        dependencies.tunGuard = systemTunGuard();
    return dependencies;
}

SessionSources sessionSourcesOf(const VpnStateDependencies &dependencies)
{
    return SessionSources{dependencies.controllerOrigin, dependencies.verificationKey, protectionOf(dependencies),
                          dependencies.routingPolicyLoader, dependencies.routingPolicyWriter};
}

MeasurementDriver measurementDriverOf(const VpnStateDependencies &dependencies, DesktopXray &core)
{
    return dependencies.measurementDriver ? dependencies.measurementDriver(core) : MeasurementDriver::of(core);
}

} // namespace

// Members are initialised in the order the header declares them, not the order written here, so an
// initialiser may use only what is declared above its member. m_routing stands before m_core,
// whose callback reads it, and the core stands before the engine and the flows that are handed it.
VpnState::VpnState(bool tunAfterElevationArgument, VpnStateDependencies dependencies)
    : tunAfterElevation(tunAfterElevationArgument), m_dependencies(withDefaults(std::move(dependencies))),
      m_clock(*m_dependencies.clock), m_core(m_dependencies.coreFactory([this] { return m_routing.routingPolicy(); })),
      m_context(*this, m_clock, m_session, m_connection, m_notice, m_disposed, m_foreground, [this] { _notify(); }),
      m_engine(m_context, m_measurements, measurementDriverOf(m_dependencies, *m_core)),
      m_connectionFlow(m_context, m_session, m_catalog, m_routing, m_connection, m_measurements, m_engine, *m_core,
                       m_dependencies.tunGuard),
      m_measurementFlow(m_context, m_session, m_catalog, m_connection, m_measurements, m_engine, m_connectionFlow),
      m_sessionFlow(m_context, sessionSourcesOf(m_dependencies), m_session, m_catalog, m_routing, m_connection,
                    m_measurements, m_measurementFlow, m_connectionFlow)
{
    // Set in the body because m_sessionFlow is built last, after the context that these calls are
    // stored in.
    m_context.sessionCalls = {
        [this](bool revoke, std::optional<QString> notice) {
            return m_sessionFlow._endSession(revoke, std::move(notice));
        },
        [this](std::shared_ptr<ControllerApi> client) { return m_sessionFlow._requestCatalog(std::move(client)); },
        [this](std::shared_ptr<ControllerApi> client) { return m_sessionFlow._requestUsage(std::move(client)); },
    };
    // One notification of the client state reaches every binding, whichever
    // concern it reads.
    QObject::connect(this, &VpnState::changed, &m_session, &SessionState::changed);
    QObject::connect(this, &VpnState::changed, &m_catalog, &CatalogState::changed);
    QObject::connect(this, &VpnState::changed, &m_routing, &RoutingState::changed);
    QObject::connect(this, &VpnState::changed, &m_connection, &ConnectionState::changed);
    QObject::connect(this, &VpnState::changed, &m_measurements, &MeasurementState::changed);
    // QObject:: is written out because this class's own connect(NodeEntry) hides the inherited
    // function. With this as the receiver, Qt drops the connection when the state is destroyed.
    QObject::connect(m_core.get(), &DesktopXray::failures, this,
                     [this](const QString &message) { m_connectionFlow._handleCoreFailure(message); });
}

VpnState::~VpnState()
{
    dispose();
}

VpnState::Flows VpnState::flows()
{
    return {m_context, m_connection, m_measurements, m_engine, m_connectionFlow, m_measurementFlow, m_sessionFlow};
}

void VpnState::_notify()
{
    // Work still under way at dispose() may end here, and the screens must not hear of it any
    // more.
    if (!m_disposed)
        emit changed();
}

void VpnState::startOperation(QCoro::Task<void> operation)
{
    // The operation can outlast this object, so its failure is reported through a QPointer and
    // dropped once the state is gone.
    runDetached(std::move(operation), [self = QPointer<VpnState>(this)](std::exception_ptr failure) {
        if (self)
            self->showFailure(failure);
    });
}

QString VpnState::failureText(const std::exception_ptr &error)
{
    // The namespace is needed: the bare name would find this member and recurse without end.
    return tavrin::failureText(error);
}

QCoro::Task<void> VpnState::initialize()
{
    if (m_disposed || m_started)
        co_return;
    // Set before the first await, so a second call during start-up returns instead of repeating
    // it.
    m_started = true;
    const AwaitGuard guard(this, [] { return true; });

    if (m_dependencies.lifecycleBinding)
        m_lifecycleBinding = m_dependencies.lifecycleBinding();
    if (m_lifecycleBinding) {
        // The signal tells only of later changes, so the present state is read first. Without a
        // binding m_foreground keeps its initial false.
        m_foreground = isForeground(m_lifecycleBinding->lifecycleState());
        m_lifecycleConnection = QObject::connect(m_lifecycleBinding, &LifecycleBinding::lifecycleStateChanged, this,
                                                 &VpnState::didChangeAppLifecycleState);
    }

    const auto started = co_await settle(startUp());
    if (!guard.alive())
        co_return;
    if (!started.ok() && !m_disposed)
        m_notice = deviceIdUnavailableText();
    m_ready = true;
    _notify();
    if (signedIn())
        co_await refresh();
}

// The start-up steps that may fail; the first failure skips the rest.
QCoro::Task<void> VpnState::startUp()
{
    const AwaitGuard guard(this, [this] { return !m_disposed; });
    const QString identity = co_await m_dependencies.deviceIdentityLoader();
    if (!guard.alive())
        co_return;
    m_session.setDeviceId(identity);
    if (!guard.current())
        co_return;

    co_await m_connectionFlow.recoverLeftoverProxy();
    if (!guard.current())
        co_return;

    co_await m_sessionFlow.adoptStoredRoutingPolicy();
    if (!guard.current())
        co_return;

    // The argument alone does not pick the tunnel: a process started with it but without elevation
    // begins in system proxy mode.
    const bool tunnel = tunAfterElevation && platform::isElevated();
    m_connection.startIn(tunnel ? ConnectionMode::tunnel : ConnectionMode::systemProxy, ConnectionMode::systemProxy);
    m_ticker = m_clock.periodic(1s, [this] { onTick(++m_tickCount); });

    co_await m_sessionFlow._restoreLogin();
}

void VpnState::onTick(qint64 count)
{
    // A lost expiry timer must not keep a lapsed lease alive.
    const auto &expiresAt = m_connection.leaseWatch().leaseExpiresAt;
    if (expiresAt && *expiresAt <= m_clock.now()) {
        runDetached(m_connectionFlow._expireConnection(m_connection.connectionGeneration()), m_context.failureRoute());
    }
    if (m_connection.phase() == ConnectionPhase::connected) {
        // While connected, each tick notifies and every second one also starts a statistics read:
        // tick 3 only notifies, tick 4 does both. The return below keeps a tick such as 30 from
        // notifying a second time for the ages.
        if (count % 2 == 0)
            m_connectionFlow._startStatsRead();
        _notify();
        return;
    }
    // The ages shown beside test results move on every 15 seconds.
    if (count % 15 == 0 && m_measurements.hasResults())
        _notify();
}

void VpnState::didChangeAppLifecycleState(LifecycleState state)
{
    const bool nowForeground = isForeground(state);
    // A move between two states on the same side is ignored, so polling is not started again for a
    // window that was already in front.
    if (nowForeground == m_foreground)
        return;
    m_foreground = nowForeground;
    if (m_foreground) {
        m_sessionFlow.startPoll();
        m_connectionFlow._startStatsRead();
    } else {
        m_catalog.catalogPollTimer().release();
    }
}

QCoro::Task<void> VpnState::login(QString userName, QString password, bool remember)
{
    if (m_ready)
        co_await m_sessionFlow.login(std::move(userName), std::move(password), remember);
}

void VpnState::setFilter(CatalogFilter filter)
{
    m_catalog.setFilter(filter);
    _notify();
}

void VpnState::setFilter(int filter)
{
    // The bounds rely on all and skipped being the lowest and highest numbers of CatalogFilter. A
    // number outside them leaves the filter as it is and sends no notification.
    if (filter >= int(CatalogFilter::all) && filter <= int(CatalogFilter::skipped))
        setFilter(CatalogFilter(filter));
}

void VpnState::toggleFavorite(const QString &nodeId)
{
    m_catalog.toggleFavorite(nodeId);
    _notify();
}

bool VpnState::canStartAutomaticTesting() const
{
    const auto &api = m_session.api();
    // m_ready alone is not enough: start-up also finishes when the device identity could not be
    // loaded, and then no device id is stored.
    return api && api->session() && m_ready && m_session.deviceId();
}

void VpnState::dispose()
{
    if (m_disposed)
        return;
    // Asked before the cancellations below, which could change the answer that later picks how the
    // tests are ended.
    const bool testing = testingAutomatically();
    m_disposed = true;
    QObject::disconnect(m_lifecycleConnection);
    m_catalog.catalogPollTimer().release();
    m_connection.supersede();
    m_connection.cancelConnect();
    if (const auto automatic = m_measurements.automaticCancellations())
        automatic->cancelAll();
    m_connectionFlow._clearLease();
    m_connectionFlow._cancelReconnect(true);
    // Node tests must not outlive the client: an automatic run's tests are
    // cancelled, else the user's run is stopped. Nobody is left to be told
    // of a failure.
    const auto ignore = [](std::exception_ptr) {};
    if (testing)
        runDetached(m_engine.cancelAll(), ignore);
    else
        runDetached(stopMeasurements(), ignore);
    m_ticker.release();
    if (m_session.api())
        m_session.api()->close();
    // Cuts off each receiver of changed(), the five concerns among them, so nothing bound to this
    // state is called during its destruction.
    QObject::disconnect(this, &VpnState::changed, nullptr, nullptr);
}

} // namespace tavrin
