#include "vpn_state.h"

#include <model/core_failure.h>
#include <model/failure_text.h>
#include <platform/elevation.h>
#include <storage/device_identity.h>
#include <storage/routing_preferences.h>
#include <storage/unavailable_session_protection.h>
#include <support/detached.h>

#include <QQmlEngine>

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

const char *const engineStateKey = "tavrinVpnState";

} // namespace

VpnState::VpnState(bool tunAfterElevationArgument, VpnStateDependencies dependencies)
    : tunAfterElevation(tunAfterElevationArgument), m_dependencies(std::move(dependencies)),
      m_clock(*m_dependencies.clock), m_rememberedSessions(protectionOf(m_dependencies), m_clock)
{
    // One notification of the client state reaches every binding, whichever
    // concern it reads.
    QObject::connect(this, &VpnState::changed, &m_session, &SessionState::changed);
    QObject::connect(this, &VpnState::changed, &m_catalog, &CatalogState::changed);
    QObject::connect(this, &VpnState::changed, &m_routing, &RoutingState::changed);
    QObject::connect(this, &VpnState::changed, &m_connection, &ConnectionState::changed);
    QObject::connect(this, &VpnState::changed, &m_measurements, &MeasurementState::changed);
    if (!m_dependencies.deviceIdentityLoader)
        m_dependencies.deviceIdentityLoader = loadDeviceIdentity;
    if (!m_dependencies.routingPolicyLoader)
        m_dependencies.routingPolicyLoader = loadRoutingPolicy;
    if (!m_dependencies.routingPolicyWriter)
        m_dependencies.routingPolicyWriter = writeRoutingPolicy;
    if (m_dependencies.controllerOrigin.isEmpty())
        m_dependencies.controllerOrigin = QString::fromUtf8(build::controllerOrigin);
    if (m_dependencies.verificationKey.isEmpty())
        m_dependencies.verificationKey = QString::fromUtf8(build::verificationKey);
    if (!m_dependencies.coreFactory) {
        m_dependencies.coreFactory = [](DesktopXray::RoutingPolicySource routingPolicyOf) {
            return std::make_unique<DesktopXray>(std::move(routingPolicyOf), CoreDriverSeams::system());
        };
    }
    if (!m_dependencies.tunGuard)
        m_dependencies.tunGuard = unavailableTunGuard();
    m_core = m_dependencies.coreFactory([this] { return m_routing.routingPolicy(); });
    QObject::connect(m_core.get(), &DesktopXray::failures, this, &VpnState::_handleCoreFailure);
    m_measurementDriver =
        m_dependencies.measurementDriver ? m_dependencies.measurementDriver(*m_core) : MeasurementDriver::of(*m_core);
}

VpnState::~VpnState()
{
    dispose();
}

void VpnState::provideTo(QQmlEngine &engine, VpnState &state)
{
    engine.setProperty(engineStateKey, QVariant::fromValue(&state));
}

VpnState *VpnState::create(QQmlEngine *engine, QJSEngine *)
{
    auto *state = engine->property(engineStateKey).value<VpnState *>();
    if (state)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

void VpnState::_notify()
{
    if (!m_disposed)
        emit changed();
}

void VpnState::showFailure(const std::exception_ptr &failure)
{
    m_notice = failureText(failure);
    _notify();
}

void VpnState::startOperation(QCoro::Task<void> operation)
{
    runDetached(std::move(operation), [self = QPointer<VpnState>(this)](std::exception_ptr failure) {
        if (self)
            self->showFailure(failure);
    });
}

QString VpnState::failureText(const std::exception_ptr &error)
{
    return tavrin::failureText(error);
}

bool VpnState::_invalidSession(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        return failure.status == 401;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> VpnState::initialize()
{
    if (m_disposed || m_started)
        co_return;
    m_started = true;
    const AwaitGuard guard(this, [] { return true; });

    if (m_dependencies.lifecycleBinding)
        m_lifecycleBinding = m_dependencies.lifecycleBinding();
    if (m_lifecycleBinding) {
        m_foreground = isForeground(m_lifecycleBinding->lifecycleState());
        m_lifecycleConnection = QObject::connect(m_lifecycleBinding, &LifecycleBinding::lifecycleStateChanged, this,
                                                 &VpnState::didChangeAppLifecycleState);
    }

    const auto started = co_await settle(startUp());
    if (!guard.alive())
        co_return;
    if (!started.ok() && !m_disposed)
        m_notice = QStringLiteral("不能初始化本机设备标识，请检查应用存储权限");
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

    co_await recoverLeftoverProxy();
    if (!guard.current())
        co_return;

    co_await adoptStoredRoutingPolicy();
    if (!guard.current())
        co_return;

    const bool tunnel = tunAfterElevation && platform::isElevated();
    m_connection.startIn(tunnel ? ConnectionMode::tunnel : ConnectionMode::systemProxy, ConnectionMode::systemProxy);
    m_ticker = m_clock.periodic(1s, [this] { onTick(++m_tickCount); });

    co_await _restoreLogin();
}

// An unreadable policy is not reported now; the settings page shows it and
// connecting is refused until a policy is saved.
QCoro::Task<void> VpnState::adoptStoredRoutingPolicy()
{
    const AwaitGuard guard(this, [] { return true; });
    auto loaded = co_await settle(m_dependencies.routingPolicyLoader());
    if (!guard.alive())
        co_return;
    if (loaded.ok())
        m_routing.adopt(loaded.value());
    else
        m_routing.markUnreadable();
}

void VpnState::onTick(qint64 count)
{
    // A lost expiry timer must not keep a lapsed lease alive.
    const auto &expiresAt = m_connection.leaseWatch().leaseExpiresAt;
    if (expiresAt && *expiresAt <= m_clock.now()) {
        runDetached(_expireConnection(m_connection.connectionGeneration()),
                    [this](std::exception_ptr failure) { showFailure(failure); });
    }
    if (m_connection.phase() == ConnectionPhase::connected) {
        if (count % 2 == 0)
            _startStatsRead();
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
    if (nowForeground == m_foreground)
        return;
    m_foreground = nowForeground;
    if (m_foreground) {
        startPoll();
        _startStatsRead();
    } else {
        m_catalog.catalogPollTimer().release();
    }
}

void VpnState::dispose()
{
    if (m_disposed)
        return;
    const bool testing = testingAutomatically();
    m_disposed = true;
    QObject::disconnect(m_lifecycleConnection);
    m_catalog.catalogPollTimer().release();
    m_connection.supersede();
    m_connection.cancelConnect();
    if (const auto automatic = m_measurements.automaticCancellations())
        automatic->cancelAll();
    _clearLease();
    _cancelReconnect(true);
    // Node tests must not outlive the client: an automatic run's tests are
    // cancelled, else the user's run is stopped. Nobody is left to be told
    // of a failure.
    const auto ignore = [](std::exception_ptr) {};
    if (testing)
        runDetached(_cancelAutomaticProbe(m_measurementDriver), ignore);
    else
        runDetached(stopMeasurements(), ignore);
    m_ticker.release();
    if (m_session.api())
        m_session.api()->close();
    QObject::disconnect(this, &VpnState::changed, nullptr, nullptr);
}

} // namespace tavrin
