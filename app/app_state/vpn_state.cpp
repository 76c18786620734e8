#include "vpn_state.h"

#include <model/format_failure.h>
#include <platform/elevation.h>
#include <storage/device_identity.h>
#include <storage/routing_preferences.h>
#include <storage/unavailable_session_protection.h>

#include <build_settings.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

SessionProtection &protectionOf(VpnStateDependencies &dependencies, std::unique_ptr<SessionProtection> &fallback)
{
    if (dependencies.sessionProtection)
        return *dependencies.sessionProtection;
    fallback = std::make_unique<UnavailableSessionProtection>();
    return *fallback;
}

} // namespace

VpnState::VpnState(bool tunAfterElevationArgument, VpnStateDependencies dependencies)
    : tunAfterElevation(tunAfterElevationArgument), m_dependencies(std::move(dependencies)),
      m_clock(*m_dependencies.clock),
      m_rememberedSessions(protectionOf(m_dependencies, m_unavailableProtection), m_clock)
{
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
}

VpnState::~VpnState()
{
    dispose();
}

void VpnState::_notify()
{
    if (!disposed)
        emit changed();
}

QString VpnState::failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        return failure.message;
    } catch (const FormatFailure &) {
        return QStringLiteral("管理端返回了格式无效或不兼容的数据");
    } catch (...) {
        return QStringLiteral("操作失败。请刷新后重试，或联系管理员。");
    }
}

bool VpnState::_invalidSession(const std::exception_ptr &error)
{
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
    if (disposed || lifecycleBinding)
        co_return;
    QPointer<VpnState> self(this);

    if (m_dependencies.lifecycleBinding)
        lifecycleBinding = m_dependencies.lifecycleBinding();
    if (lifecycleBinding) {
        foreground = isForeground(lifecycleBinding->lifecycleState());
        m_lifecycleConnection = connect(lifecycleBinding, &LifecycleBinding::lifecycleStateChanged, this,
                                        &VpnState::didChangeAppLifecycleState);
    }

    std::exception_ptr failure;
    try {
        co_await startUp();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !disposed)
        notice = QStringLiteral("不能初始化本机设备标识，请检查应用存储权限");
    ready = true;
    _notify();
    if (signedIn())
        co_await refresh();
}

// The start-up steps that may fail; the first failure skips the rest.
QCoro::Task<void> VpnState::startUp()
{
    QPointer<VpnState> self(this);
    const QString identity = co_await m_dependencies.deviceIdentityLoader();
    if (!self)
        co_return;
    deviceId = identity;
    if (disposed)
        co_return;

    // An unreadable policy is not reported now; the settings page shows it
    // and connecting is refused until a policy is saved.
    try {
        const RoutingPolicy loaded = co_await m_dependencies.routingPolicyLoader();
        if (!self)
            co_return;
        routingPolicy = loaded;
    } catch (...) {
        if (!self)
            co_return;
        routingPolicyUnreadable = true;
    }

    mode = ConnectionMode::systemProxy;
    modeBeforeTunnel = ConnectionMode::systemProxy;
    if (tunAfterElevation && platform::isElevated())
        mode = ConnectionMode::tunnel;

    if (disposed)
        co_return;
    m_ticker = m_clock.periodic(1s, [this] { onTick(++m_tickCount); });

    co_await _restoreLogin();
}

void VpnState::onTick(qint64 count)
{
    if (phase == ConnectionPhase::connected) {
        _notify();
        return;
    }
    // The ages shown beside test results move on every 15 seconds.
    if (count % 15 == 0 && !measurementFailures.isEmpty())
        _notify();
}

void VpnState::didChangeAppLifecycleState(LifecycleState state)
{
    const bool nowForeground = isForeground(state);
    if (nowForeground == foreground)
        return;
    foreground = nowForeground;
    if (foreground)
        startPoll();
    else
        catalogPollTimer.release();
}

void VpnState::dispose()
{
    if (disposed)
        return;
    disposed = true;
    disconnect(m_lifecycleConnection);
    catalogPollTimer.release();
    ++connectionGeneration;
    m_ticker.release();
    if (api)
        api->close();
    disconnect(this, &VpnState::changed, nullptr, nullptr);
}

} // namespace tavrin
