#include "desktop_xray.h"
#include <core/measurements/node_measurement_runs.h>
#include <core/network/physical_route.h>
#include <core/network/system_tun_guard.h>
#include <core/xray/core_adapter.h>
#include <core/xray/loopback_ports.h>
#include <core/xray/xray_config.h>
#include <model/failures/core_failure.h>
#include <model/texts/core_texts.h>

#include <platform/local_app_data.h>
#include <storage/local_ports_memory.h>
#include <support/await_guard.h>
#include <support/child_process.h>
#include <support/detached.h>
#include <support/failure_as.h>
#include <support/http_client.h>
#include <support/race.h>

#include <QPointer>

namespace tavrin {

namespace {

// Where a connect was when it failed; a failure that is not already a
// CoreFailure is told to the user as what that step could not do.
enum class ConnectStep {
    stop,
    proxyCheck,
    executable,
    route,
    databases,
    listeners,
    check,
    start,
    verification,
    switchProxy
};

QString stepFailureText(ConnectStep step)
{
    switch (step) {
    case ConnectStep::stop:
        return previousNetworkNotRestoredText();
    case ConnectStep::proxyCheck:
        return proxyCheckFailedText();
    case ConnectStep::executable:
        return coreFileUnreadableText();
    case ConnectStep::route:
        return routeUnreadableText();
    case ConnectStep::databases:
        return routingDatabasesUnreadableText();
    case ConnectStep::listeners:
        return listenersUnpreparedText();
    case ConnectStep::check:
        return configCheckUnstartedText();
    case ConnectStep::start:
        return coreUnstartedText();
    case ConnectStep::verification:
        return exitCheckUnfinishedText();
    case ConnectStep::switchProxy:
        return proxyNotSwitchedText();
    }
    return {};
}

std::exception_ptr asCoreFailure(std::exception_ptr failure, ConnectStep step)
{
    if (failureAs<CoreFailure>(failure))
        return failure;
    return std::make_exception_ptr(CoreFailure(stepFailureText(step)));
}

// Kills a process nobody waits for any more, such as a check a stop cut short.
QCoro::Task<void> killQuietly(std::shared_ptr<ChildProcess> process, Clock &clock)
{
    co_await process->kill(clock, coreStopGrace);
}

// How long the core may take to open its listeners, and how often to look.
// A core is usually listening within tens of milliseconds of its start and
// the first look comes too early, so the user waits for the second: a look
// at a loopback port costs next to nothing, a coarse poll costs every
// connect up to a whole interval.
constexpr Milliseconds readinessLimit{4000};
constexpr Milliseconds tunReadinessLimit{24000};
constexpr Milliseconds readinessPoll{20};
constexpr Milliseconds tunReadinessPoll{200};
constexpr Milliseconds exitProbeConnectLimit{8000};
constexpr Milliseconds connectedExitProbeLimit{8000};

// The remembered local ports, when both are free right now. A port another
// program took since is no reason to fail: the caller then picks fresh ones.
QCoro::Task<std::optional<LocalProxyPorts>>
freeRecalledPorts(std::function<QCoro::Task<std::optional<LocalProxyPorts>>()> recall)
{
    auto recalled = co_await settle(recall());
    if (!recalled.ok() || !recalled.value())
        co_return std::nullopt;
    const LocalProxyPorts ports = *recalled.value();
    if (!loopbackPortFree(ports.http()) || !loopbackPortFree(ports.socks()))
        co_return std::nullopt;
    co_return ports;
}

} // namespace

struct DesktopXray::Attempt {
    Attempt(DesktopXray *driver, quint64 generation, ProxyProfile profile, ConnectionMode mode, PhaseReport onPhase)
        : driver(driver), clock(driver->m_seams.clock), generation(generation), profile(std::move(profile)), mode(mode),
          onPhase(std::move(onPhase))
    {
    }

    QPointer<DesktopXray> driver;
    Clock *clock;
    quint64 generation;
    ProxyProfile profile;
    ConnectionMode mode;
    PhaseReport onPhase;
    ConnectStep step = ConnectStep::stop;
    std::shared_ptr<ChildProcess> process; // the started core
    bool exited = false;
    bool published = false;

    void report(ConnectionPhase phase) const
    {
        if (onPhase)
            onPhase(phase);
    }
};

struct DesktopXray::Ports {
    std::optional<quint16> http; // none for a TUN connection
    std::optional<quint16> socks;
    quint16 exitProbe = 0;
    quint16 metrics = 0;
    std::optional<QString> tunAdapter;
    bool recalled = false; // the local ports are the remembered ones

    std::optional<LocalProxyPorts> local() const
    {
        return http ? LocalProxyPorts::create(*http, *socks) : std::nullopt;
    }
};

bool switchesSystemProxy(ConnectionMode mode)
{
    return mode == ConnectionMode::systemProxy || mode == ConnectionMode::pac;
}

CoreDriverSeams CoreDriverSeams::system()
{
    const auto root = platform::localAppDataRoot();
    const QString storageDirectory = root ? platform::storageDirectoryBelow(*root) : QString();
    return CoreDriverSeams{&systemClock(),
                           CoreInstallation::besideClient(),
                           [](QString host, std::optional<OwnedTun> ownedTun) {
                               return resolvePhysicalInterface(PhysicalRouteContext::system(), host, ownedTun);
                           },
                           systemTunGuard(),
                           createSystemProxy(systemClock(), storageDirectory),
                           QProcessEnvironment::systemEnvironment(),
                           &freeLoopbackPort,
                           &loadLocalProxyPorts,
                           &writeLocalProxyPorts};
}

namespace {

// On a copy of the installation: a check still running when its connect
// failed elsewhere ends on its own, and may outlive the driver.
QCoro::Task<QString> verifiedExecutable(CoreInstallation installation)
{
    QString path = co_await installation.findExecutable();
    co_return path;
}

} // namespace

DesktopXray::DesktopXray(RoutingPolicySource routingPolicyOf, CoreDriverSeams seams)
    : m_routingPolicyOf(std::move(routingPolicyOf)), m_seams(std::move(seams))
{
    NodeMeasurementSeams measurementSeams{
        m_seams.clock, [installation = m_seams.installation] { return verifiedExecutable(installation); },
        m_seams.resolveInterface, m_seams.environment, m_seams.freePort};
    m_measurements = std::make_unique<NodeMeasurementRuns>(std::move(measurementSeams), [this] {
        return MeasurementRoute{m_generation, m_activeTun};
    });
}

// The watcher of a started core shares its process until the end arrives,
// so the kill is explicit: a driver that goes leaves no core behind.
DesktopXray::~DesktopXray()
{
    for (const auto &process : {m_coreProcess, m_configCheckProcess}) {
        if (process)
            process->killNow();
    }
}

QList<ConnectionMode> DesktopXray::modes()
{
    return {ConnectionMode::localProxy, ConnectionMode::systemProxy, ConnectionMode::pac, ConnectionMode::tunnel};
}

void DesktopXray::ensureCurrentAndValid(const Attempt &attempt)
{
    if (!attempt.driver || attempt.driver->m_generation != attempt.generation)
        throw CoreFailure(connectCancelledText());
    if (attempt.clock->now() >= attempt.profile.expiresAt())
        throw CoreFailure(grantExpiredText());
}

QCoro::Task<ConnectionEvidence> DesktopXray::connect(ProxyProfile profile, ConnectionMode mode, PhaseReport onPhase)
{
    if (!modes().contains(mode))
        throw CoreFailure(modeUnavailableText());
    const auto attempt = std::make_shared<Attempt>(this, ++m_generation, std::move(profile), mode, std::move(onPhase));

    auto outcome = co_await settle(_connectSteps(attempt));
    if (outcome.ok())
        co_return std::move(outcome.value());
    // A newer connect or stop owns the clean-up; otherwise it runs before
    // the caller hears of the failure.
    if (attempt->driver && attempt->driver->m_generation == attempt->generation)
        co_await settle(attempt->driver->_stopCurrent());
    std::rethrow_exception(asCoreFailure(outcome.failure(), attempt->step));
}

QCoro::Task<ConnectionEvidence> DesktopXray::_connectSteps(std::shared_ptr<Attempt> attempt)
{
    co_await _stopCurrent();
    ensureCurrentAndValid(*attempt);
    attempt->report(ConnectionPhase::preparing);

    if (switchesSystemProxy(attempt->mode)) {
        attempt->step = ConnectStep::proxyCheck;
        co_await m_seams.systemProxy->checkAvailable();
        ensureCurrentAndValid(*attempt);
    }

    // The core is hashed on a worker while the route and the ports are
    // found; nothing runs it before its digest matched.
    QCoro::Task<QString> executableCheck = verifiedExecutable(m_seams.installation);

    attempt->step = ConnectStep::route;
    const PhysicalInterface physical = co_await m_seams.resolveInterface(attempt->profile.host(), std::nullopt);
    ensureCurrentAndValid(*attempt);

    const RoutingPolicy policy = m_routingPolicyOf();
    if (policy.preset() == RoutingPreset::bypassChina || policy.preset() == RoutingPreset::proxyList) {
        attempt->step = ConnectStep::databases;
        co_await m_seams.installation.verifyGeoAssets();
        ensureCurrentAndValid(*attempt);
    }

    attempt->step = ConnectStep::listeners;
    const Ports ports = co_await _choosePorts(attempt, physical);
    ensureCurrentAndValid(*attempt);

    attempt->step = ConnectStep::executable;
    const QString executable = co_await std::move(executableCheck);
    ensureCurrentAndValid(*attempt);
    std::vector<nlohmann::ordered_json> inbounds;
    if (ports.tunAdapter) {
        inbounds.push_back(windowsTunInbound(*ports.tunAdapter, physical.name()));
    } else {
        inbounds.push_back(localHttpInbound(*ports.http));
        inbounds.push_back(localSocksInbound(*ports.socks));
    }
    inbounds.push_back(exitProbeInbound(ports.exitProbe));
    const QByteArray configuration = QByteArray::fromStdString(
        xrayConfig(attempt->profile, inbounds, physical.name(), {policy, ports.metrics}).dump());

    attempt->step = ConnectStep::check;
    co_await _checkConfiguration(attempt, executable, configuration);
    attempt->report(ConnectionPhase::connecting);

    attempt->step = ConnectStep::start;
    co_await _startCore(attempt, executable, configuration, ports.tunAdapter);
    co_await _awaitReadiness(attempt, ports);

    attempt->step = ConnectStep::verification;
    ConnectionEvidence evidence = co_await _verifyExit(attempt, ports);

    if (switchesSystemProxy(attempt->mode)) {
        attempt->step = ConnectStep::switchProxy;
        co_await _switchSystemProxy(attempt, *ports.http);
        ensureCurrentAndValid(*attempt);
    }
    const std::optional<LocalProxyPorts> local = ports.local();
    if (attempt->mode == ConnectionMode::localProxy && !ports.recalled && local)
        co_await _rememberLocalPorts(attempt, *local);

    // Publication: from here on the core's end is the user's news.
    if (attempt->exited || m_coreProcess != attempt->process)
        throw CoreFailure(coreStoppedText());
    if (ports.tunAdapter)
        m_activeTun = OwnedTun::create(*ports.tunAdapter, physical);
    m_exitProbePort = ports.exitProbe;
    m_metricsPort = ports.metrics;
    m_localProxyPorts = local;
    m_statsSampler = std::make_shared<ConnectedXraySampler>(*m_seams.clock, ports.metrics, ports.exitProbe);
    attempt->published = true;
    co_return evidence;
}

QCoro::Task<DesktopXray::Ports> DesktopXray::_choosePorts(std::shared_ptr<Attempt> attempt, PhysicalInterface physical)
{
    Ports ports;
    QList<quint16> taken;
    if (attempt->mode == ConnectionMode::tunnel) {
        // The exit check is the only proof a TUN connection gets; without an
        // expected address it would prove nothing.
        if (!attempt->profile.expectedEgressIp())
            throw CoreFailure(tunNeedsExpectedExitText());
        co_await m_seams.installation.verifyWintun();
        ensureCurrentAndValid(*attempt);
        ports.tunAdapter = co_await m_seams.tunGuard->verify(physical);
        ensureCurrentAndValid(*attempt);
    } else {
        // Only the local-ports mode leaves the user to point programs at
        // the ports; the other modes point the system at them themselves.
        std::optional<LocalProxyPorts> recalled;
        if (attempt->mode == ConnectionMode::localProxy && m_seams.recallLocalPorts) {
            recalled = co_await freeRecalledPorts(m_seams.recallLocalPorts);
            ensureCurrentAndValid(*attempt);
        }
        ports.recalled = recalled.has_value();
        ports.http = recalled ? recalled->http() : freeLoopbackPort();
        taken << *ports.http;
        ports.socks = recalled ? recalled->socks() : freeLoopbackPortOtherThan(taken);
        taken << *ports.socks;
    }
    ports.exitProbe = freeLoopbackPortOtherThan(taken);
    taken << ports.exitProbe;
    ports.metrics = freeLoopbackPortOtherThan(taken);
    co_return ports;
}

// Proven ports only: they are written once the exit check passed. A write
// that fails costs the next connection its familiar ports, not this one.
QCoro::Task<void> DesktopXray::_rememberLocalPorts(std::shared_ptr<Attempt> attempt, LocalProxyPorts ports)
{
    const auto remember = m_seams.rememberLocalPorts;
    if (!remember)
        co_return;
    co_await settle(remember(ports));
    ensureCurrentAndValid(*attempt);
}

QCoro::Task<std::shared_ptr<ChildProcess>> DesktopXray::_run(std::shared_ptr<Attempt> attempt, QString executable,
                                                             QByteArray configuration, bool test)
{
    auto process =
        std::make_shared<ChildProcess>(coreLaunch(m_seams.environment, executable, std::move(configuration),
                                                  test ? CoreInvocation::configurationCheck : CoreInvocation::run));
    co_await process->start();
    // A superseded or expired attempt drops the process here, which kills it.
    ensureCurrentAndValid(*attempt);
    co_return process;
}

QCoro::Task<void> DesktopXray::_checkConfiguration(std::shared_ptr<Attempt> attempt, QString executable,
                                                   QByteArray configuration)
{
    const auto check = co_await _run(attempt, executable, std::move(configuration), true);
    m_configCheckProcess = check;
    Clock &clock = *attempt->clock;
    auto exited = co_await settle(withTimeout(clock, coreCheckLimit, check->exited(), [] {
        return std::make_exception_ptr(std::runtime_error("the configuration check did not end in time"));
    }));
    if (!exited.ok()) {
        // A hanging check counts as a rejection, and is not left running.
        co_await check->kill(clock, coreStopGrace);
    }
    if (attempt->driver && attempt->driver->m_configCheckProcess == check)
        attempt->driver->m_configCheckProcess.reset();
    // A stop during the check kills it; that is a cancellation, not a verdict.
    ensureCurrentAndValid(*attempt);
    if (!exited.ok() || exited.value().crashed || exited.value().exitCode != 0)
        throw CoreFailure(configRefusedText());
}

QCoro::Task<void> DesktopXray::_startCore(std::shared_ptr<Attempt> attempt, QString executable,
                                          QByteArray configuration, std::optional<QString> tunAdapter)
{
    const auto process = co_await _run(attempt, executable, std::move(configuration), false);
    m_coreProcess = process;
    m_ownedTunAdapter = std::move(tunAdapter);
    attempt->process = process;
    runDetached(_watchExit(attempt, process), [](std::exception_ptr) {});
}

QCoro::Task<void> DesktopXray::_awaitReadiness(std::shared_ptr<Attempt> attempt, Ports ports)
{
    Clock &clock = *attempt->clock;
    const bool tun = ports.tunAdapter.has_value();
    const Milliseconds started = clock.elapsed();
    const auto tunGuard = m_seams.tunGuard;
    for (;;) {
        if (clock.elapsed() - started >= (tun ? tunReadinessLimit : readinessLimit))
            throw CoreFailure(listenersTimedOutText());
        ensureCurrentAndValid(*attempt);
        if (attempt->exited)
            throw CoreFailure(networkUnstartedText());
        bool ready = tun ? co_await tunGuard->capturesRoutes(*ports.tunAdapter)
                         : co_await loopbackPortAccepts(clock, *ports.http);
        ensureCurrentAndValid(*attempt);
        if (ready) {
            ready = co_await loopbackPortAccepts(clock, ports.exitProbe);
            ensureCurrentAndValid(*attempt);
        }
        if (ready)
            co_return;
        co_await clock.sleep(tun ? tunReadinessPoll : readinessPoll);
    }
}

QCoro::Task<ConnectionEvidence> DesktopXray::_verifyExit(std::shared_ptr<Attempt> attempt, Ports ports)
{
    attempt->report(ConnectionPhase::verifying);
    Clock &clock = *attempt->clock;
    const auto client = std::make_shared<HttpClient>(clock, ProxyChoice::loopbackHttpProxy, ports.exitProbe,
                                                     HttpLimits{exitProbeConnectLimit, std::nullopt});
    m_exitProbeClient = client;
    const std::optional<int> localProxyPort = ports.http ? std::optional<int>(*ports.http) : std::nullopt;
    auto probed = co_await settle(probeExit(clock, attempt->profile, ports.exitProbe, client.get(), localProxyPort));
    if (attempt->driver && attempt->driver->m_exitProbeClient == client)
        attempt->driver->m_exitProbeClient.reset();
    client->forceClose();
    ensureCurrentAndValid(*attempt);
    if (!probed.ok()) {
        // A core that died under the probe fails it too, and its end may not
        // have been seen yet; its listener then refuses. The user is told
        // about the core, and the node is not blamed for it.
        PortAnswer listener = PortAnswer::refused;
        if (!attempt->exited)
            listener = co_await probeLoopbackPort(clock, ports.exitProbe);
        ensureCurrentAndValid(*attempt);
        if (listener == PortAnswer::refused || attempt->exited)
            throw CoreFailure(coreExitedDuringCheckText());
        probed.rethrow();
    }

    if (ports.tunAdapter) {
        const bool captured = co_await m_seams.tunGuard->capturesRoutes(*ports.tunAdapter);
        ensureCurrentAndValid(*attempt);
        if (!captured)
            throw CoreFailure(tunRoutesNotTakenText());
    }
    if (attempt->exited || m_coreProcess != attempt->process)
        throw CoreFailure(coreExitedDuringCheckText());
    // A grant that names no exit proves nothing; nothing may point at such a
    // connection, so it is refused here, before any setting changes.
    if (!probed.value().verified())
        throw CoreFailure(exitUnverifiedText(), true);
    co_return std::move(probed.value());
}

QCoro::Task<void> DesktopXray::_switchSystemProxy(std::shared_ptr<Attempt> attempt, quint16 httpPort)
{
    ensureCurrentAndValid(*attempt);
    const auto pending = std::make_shared<Completion<void>>();
    m_pendingProxySwitch = pending;
    runDetached(_enableAndOwn(this, m_seams.systemProxy, attempt->mode, httpPort, pending),
                [pending](std::exception_ptr failure) { pending->fail(failure); });
    const auto switched = co_await settle(pending->wait());
    if (attempt->driver && attempt->driver->m_pendingProxySwitch == pending)
        attempt->driver->m_pendingProxySwitch.reset();
    switched.rethrow();
}

// Runs the switch to its end even when the connect that asked for it is
// gone: once the registry points at the core, the driver must know it owns
// that change so that its clean-up puts it back.
QCoro::Task<void> DesktopXray::_enableAndOwn(QPointer<DesktopXray> driver, std::shared_ptr<WindowsProxy> proxy,
                                             ConnectionMode mode, quint16 port, std::shared_ptr<Completion<void>> done)
{
    auto switched = co_await settle(mode == ConnectionMode::pac ? proxy->enablePac(port) : proxy->enable(port));
    if (switched.ok() && driver)
        driver->m_ownsSystemProxy = true;
    if (switched.ok())
        done->resolve();
    else
        done->fail(switched.failure());
}

QCoro::Task<void> DesktopXray::_restoreOwnedProxy()
{
    const QPointer<DesktopXray> self(this);
    const auto proxy = m_seams.systemProxy;
    if (const auto pending = m_pendingProxySwitch) {
        // Its failure was the connect's to report; what matters here is
        // whether it left a change behind.
        co_await settle(pending->wait());
        if (!self)
            co_return;
    }
    if (!self->m_ownsSystemProxy)
        co_return;
    co_await proxy->restore();
    if (self)
        self->m_ownsSystemProxy = false;
}

QCoro::Task<void> DesktopXray::recoverProxy()
{
    if (m_pendingStop.isRunning()) {
        co_await _stopCurrent();
        co_return;
    }
    if (m_ownsSystemProxy) {
        co_await _restoreOwnedProxy();
        co_return;
    }
    const auto proxy = m_seams.systemProxy;
    co_await proxy->recoverInactive();
}

QCoro::Task<bool> DesktopXray::recoverLeftoverProxy()
{
    const auto proxy = m_seams.systemProxy;
    if (!proxy->hasJournal())
        co_return false;
    co_await proxy->recoverInactive();
    co_return true;
}

QCoro::Task<void> DesktopXray::_watchExit(std::shared_ptr<Attempt> attempt, std::shared_ptr<ChildProcess> process)
{
    co_await process->exited();
    attempt->exited = true;
    // Before publication the connect itself notices the end and reports it;
    // the user hears of one failure, not two.
    const QPointer<DesktopXray> self = attempt->driver;
    if (!attempt->published || !self || self->m_coreProcess != process || self->m_generation != attempt->generation)
        co_return;
    self->m_coreProcess.reset();
    const auto cleaned = co_await settle(self->_stopCurrent());
    if (!self || self->m_generation != attempt->generation)
        co_return;
    emit self->failures(cleaned.ok() ? coreEndedRestoredText() : coreEndedUnrestoredText());
}

QCoro::Task<void> DesktopXray::stop()
{
    ++m_generation;
    return _stopCurrent();
}

QCoro::Task<void> DesktopXray::_stopCurrent()
{
    m_activeTun.reset();
    if (const auto sampler = std::exchange(m_statsSampler, {}))
        sampler->close();
    if (const auto client = std::exchange(m_exitProbeClient, {}))
        client->forceClose();
    if (const auto check = std::exchange(m_configCheckProcess, {}))
        runDetached(killQuietly(check, *m_seams.clock), [](std::exception_ptr) {});
    return m_pendingStop.join([this] { return _cleanup(); });
}

QCoro::Task<void> DesktopXray::_cleanup()
{
    const QPointer<DesktopXray> self(this);
    Clock &clock = *m_seams.clock;
    const auto process = std::exchange(m_coreProcess, {});
    m_exitProbePort.reset();
    m_metricsPort.reset();
    m_localProxyPorts.reset();
    // The system proxy goes back before the core goes away, so that no
    // program is left pointing at a port nothing listens on.
    const auto proxyRestored = co_await settle(_restoreOwnedProxy());
    if (!self)
        co_return;
    std::exception_ptr remembered = proxyRestored.failure();
    if (process) {
        bool ended = co_await process->askToEnd(clock, coreStopGrace);
        if (!ended)
            ended = co_await process->kill(clock, coreForcedStopGrace);
        if (!self)
            co_return;
        if (!ended) {
            // Kept, so that the next stop tries again rather than forgetting it.
            self->m_coreProcess = process;
            remembered = std::make_exception_ptr(CoreFailure(unconfirmedCoreStopText()));
        }
    }
    const auto tunRestored = co_await settle(self->_restoreOwnedTun());
    if (!self)
        co_return;
    if (!remembered)
        remembered = tunRestored.failure();
    if (remembered)
        std::rethrow_exception(remembered);
}

QCoro::Task<void> DesktopXray::_restoreOwnedTun()
{
    const QPointer<DesktopXray> self(this);
    const auto tunGuard = m_seams.tunGuard;
    const auto adapter = m_ownedTunAdapter;
    if (!adapter)
        co_return;
    co_await tunGuard->restore(*adapter);
    if (self && self->m_ownedTunAdapter == adapter)
        self->m_ownedTunAdapter.reset();
}

QCoro::Task<void> DesktopXray::verifyConnectedExit(ProxyProfile profile)
{
    if (!m_coreProcess || !m_exitProbePort)
        throw CoreFailure(nothingToVerifyText());
    co_await probeExit(*m_seams.clock, std::move(profile), *m_exitProbePort, nullptr, std::nullopt,
                       connectedExitProbeLimit);
}

QCoro::Task<std::optional<ConnectedXrayStats>> DesktopXray::sampleConnectedStats()
{
    const auto sampler = m_statsSampler;
    if (!m_coreProcess || !sampler)
        co_return std::nullopt;
    const QPointer<DesktopXray> self(this);
    auto stats = co_await sampler->sample();
    if (!self || self->m_statsSampler != sampler)
        co_return std::nullopt;
    co_return stats;
}

QCoro::Task<NodeMeasurement> DesktopXray::measureNode(ProxyProfile profile,
                                                      std::function<void(double)> onDownloadSample, bool quick,
                                                      bool includeDownload)
{
    return m_measurements->measure(std::move(profile), std::move(onDownloadSample), quick, includeDownload);
}

QCoro::Task<void> DesktopXray::cancelMeasurement(QString nodeId)
{
    return m_measurements->cancel(std::move(nodeId));
}

QCoro::Task<void> DesktopXray::cancelMeasurements()
{
    return m_measurements->cancelAll();
}

} // namespace tavrin
