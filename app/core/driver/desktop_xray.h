#pragma once

#include "connected_xray_stats.h"
#include <core/network/physical_interface.h>
#include <core/network/tun_guard.h>
#include <core/probes/exit_probe.h>
#include <core/system_proxy/system_proxy.h>
#include <core/xray/core_installation.h>
#include <core/xray/loopback_ports.h>

#include <model/connection_mode.h>
#include <model/local_proxy_ports.h>
#include <model/node_measurement.h>
#include <model/proxy_profile.h>
#include <model/routing_policy.h>
#include <support/clock.h>
#include <support/completion.h>
#include <support/shared_operation.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class ChildProcess;
class HttpClient;
class NodeMeasurementRuns;

// What the driver runs over. Production uses the system's; tests hand in a
// manual clock, a temporary installation, an answer for the route and a
// proxy writer over a stand-in registry.
struct CoreDriverSeams {
    Clock *clock = nullptr;
    CoreInstallation installation;
    // The physical adapter towards a node's address, through the client's
    // own running TUN adapter when given (see physical_route.h).
    std::function<QCoro::Task<PhysicalInterface>(QString host, std::optional<OwnedTun> ownedTun)> resolveInterface;
    std::shared_ptr<TunGuard> tunGuard;
    std::shared_ptr<WindowsProxy> systemProxy;
    QProcessEnvironment environment;
    // A free port on 127.0.0.1 for a node test's instance (see loopback_ports.h).
    std::function<quint16()> freePort = &freeLoopbackPort;
    // Where the ports of the last local-ports connection are kept (see
    // local_ports_memory.h). Without them every connection gets fresh ports.
    std::function<QCoro::Task<std::optional<LocalProxyPorts>>()> recallLocalPorts = {};
    std::function<QCoro::Task<void>(LocalProxyPorts)> rememberLocalPorts = {};

    // The system's seams, journalling proxy changes into the storage directory.
    static CoreDriverSeams system();
};

// The driver of the external proxy core for the user's connection: at most
// one running core, started from one verified grant and proven, through the
// node, to leave by the exit the grant names before anything points at it.
// Every connect and every stop bumps the generation; a connect re-checks it
// after each wait, so a superseded connect never publishes a process.
class DesktopXray : public QObject {
    Q_OBJECT
public:
    using RoutingPolicySource = std::function<RoutingPolicy()>;
    using PhaseReport = std::function<void(ConnectionPhase)>;

    // `routingPolicyOf` is read once per connect.
    DesktopXray(RoutingPolicySource routingPolicyOf, CoreDriverSeams seams);
    ~DesktopXray() override;

    // The connection modes this driver serves, in the order they are offered.
    static QList<ConnectionMode> modes();

    // Stops any current core, then checks, starts and verifies a new one for
    // `profile`. `onPhase` hears preparing, connecting and verifying. Throws
    // CoreFailure, after the clean-up unless a newer connect or stop took over.
    QCoro::Task<ConnectionEvidence> connect(ProxyProfile profile, ConnectionMode mode, PhaseReport onPhase = {});
    // Supersedes any connect in flight and cleans up; concurrent stops share
    // one clean-up. Throws CoreFailure when the core could not be confirmed
    // stopped or a setting could not be restored.
    QCoro::Task<void> stop();
    // Proves again that the running connection leaves by the grant's exit.
    // Throws CoreFailure.
    QCoro::Task<void> verifyConnectedExit(ProxyProfile profile);
    // The user's "put my proxy back": waits for a stop in progress, or
    // restores what this driver switched, or undoes a journal an earlier run
    // left behind. Throws CoreFailure.
    QCoro::Task<void> recoverProxy();
    // The live rates and latency of the published core; none without one, or
    // when it was stopped or replaced while the read ran.
    QCoro::Task<std::optional<ConnectedXrayStats>> sampleConnectedStats();
    // At start-up: undoes the journal a crashed run left behind, once the
    // port it names is dead (that run's core died with it). Answers whether
    // there was such a journal. Throws CoreFailure.
    QCoro::Task<bool> recoverLeftoverProxy();

    // Tests `profile`'s node in a short-lived core instance of its own that
    // lets only the probe hosts through, so the user's connection neither
    // carries nor notices the test. Running download samples (Mbit/s) go to
    // `onDownloadSample`. `quick` uses the short limits. Throws CoreFailure.
    QCoro::Task<NodeMeasurement> measureNode(ProxyProfile profile, std::function<void(double)> onDownloadSample,
                                             bool quick, bool includeDownload);
    // Aborts the test of `nodeId`, if one runs, and waits until it cleaned up.
    // Throws CoreFailure when its instance could not be confirmed gone.
    QCoro::Task<void> cancelMeasurement(QString nodeId);
    // Aborts every test and waits until each cleaned up. Throws CoreFailure
    // when an instance could not be confirmed gone.
    QCoro::Task<void> cancelMeasurements();

    // The core's ports while connected: the exit probe listener and the metrics listener.
    std::optional<quint16> exitProbePort() const { return m_exitProbePort; }
    std::optional<quint16> metricsPort() const { return m_metricsPort; }
    // The HTTP and SOCKS proxies the published connection offers; none
    // without one, and for a TUN connection.
    std::optional<LocalProxyPorts> localProxyPorts() const { return m_localProxyPorts; }

signals:
    // An unexpected end of the published core, after its clean-up: one of
    // the two texts the user is told. Each listener hears it once.
    void failures(const QString &message);

private:
    struct Attempt;
    struct Ports;

    QCoro::Task<ConnectionEvidence> _connectSteps(std::shared_ptr<Attempt> attempt);
    QCoro::Task<Ports> _choosePorts(std::shared_ptr<Attempt> attempt, PhysicalInterface physical);
    QCoro::Task<void> _checkConfiguration(std::shared_ptr<Attempt> attempt, QString executable,
                                          QByteArray configuration);
    QCoro::Task<void> _startCore(std::shared_ptr<Attempt> attempt, QString executable, QByteArray configuration,
                                 std::optional<QString> tunAdapter);
    QCoro::Task<void> _awaitReadiness(std::shared_ptr<Attempt> attempt, Ports ports);
    QCoro::Task<ConnectionEvidence> _verifyExit(std::shared_ptr<Attempt> attempt, Ports ports);
    QCoro::Task<void> _rememberLocalPorts(std::shared_ptr<Attempt> attempt, LocalProxyPorts ports);
    QCoro::Task<void> _switchSystemProxy(std::shared_ptr<Attempt> attempt, quint16 httpPort);
    static QCoro::Task<void> _enableAndOwn(QPointer<DesktopXray> driver, std::shared_ptr<WindowsProxy> proxy,
                                           ConnectionMode mode, quint16 port, std::shared_ptr<Completion<void>> done);
    QCoro::Task<void> _restoreOwnedProxy();
    // Takes the adapter the core created down, if one is owned, and forgets
    // it once that worked and no newer adapter took its place. Throws
    // CoreFailure and then keeps it, so that the next stop tries again.
    QCoro::Task<void> _restoreOwnedTun();
    QCoro::Task<void> _watchExit(std::shared_ptr<Attempt> attempt, std::shared_ptr<ChildProcess> process);
    QCoro::Task<std::shared_ptr<ChildProcess>> _run(std::shared_ptr<Attempt> attempt, QString executable,
                                                    QByteArray configuration, bool test);
    QCoro::Task<void> _stopCurrent();
    QCoro::Task<void> _cleanup();
    // Throws the cancelled-connect text unless the attempt is still the
    // driver's newest, then the expired-grant text once its grant expired.
    static void ensureCurrentAndValid(const Attempt &attempt);

    RoutingPolicySource m_routingPolicyOf;
    CoreDriverSeams m_seams;
    std::shared_ptr<ChildProcess> m_coreProcess;
    std::shared_ptr<ChildProcess> m_configCheckProcess;
    std::shared_ptr<HttpClient> m_exitProbeClient;
    std::optional<quint16> m_exitProbePort;
    std::optional<quint16> m_metricsPort;
    std::optional<LocalProxyPorts> m_localProxyPorts;
    std::shared_ptr<ConnectedXraySampler> m_statsSampler; // of the published core
    std::optional<QString> m_ownedTunAdapter;
    std::optional<OwnedTun> m_activeTun;
    bool m_ownsSystemProxy = false; // a switch completed and was not restored yet
    std::shared_ptr<Completion<void>> m_pendingProxySwitch;
    SharedOperation<void> m_pendingStop;
    quint64 m_generation = 0;
    std::unique_ptr<NodeMeasurementRuns> m_measurements; // reads the two fields above
};

} // namespace tavrin
