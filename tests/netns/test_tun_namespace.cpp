// TUN connections against a real kernel, inside the namespaces
// run-route-namespace builds without another VPN: the stand-in core makes a
// real tun adapter under the name the guard drew and takes the default
// routes; the guard's proof of the routes, the block by a left-over adapter
// and the take-down are all read back from the kernel.

#include "namespace_world.h"

#include <core/network/system_tun_guard.h>
#include <core/network/tun_adapter_name.h>
#include <manual_clock.h>
#include <platform/elevation.h>
#include <platform/posix/linux_route_stand_in.h>
#include <platform/process_identity.h>

#include <core_rig.h>
#include <driver_test_steps.h>
#include <run_task.h>
#include <test_ca.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace tavrin;
using namespace std::chrono_literals;
using platform::AdapterSettings;
using platform::RouteAnswer;
using test::adapterGoneOrDown;
using test::configuredAdapter;
using test::kernelAdapter;
using test::namespaceGuard;
using test::routeAdapter;

namespace {

const QString tunnelPresent = QStringLiteral("检测到已存在的隧道接口，未启用 TUN");
const QString unsafe = QStringLiteral("实体网卡启用了弱主机发送或 IP 转发，未启用 TUN");
const QString adapterTimedOut = QStringLiteral("Xray 本机监听或 TUN 网卡启动超时");

// The lines of the hand-over's log, in the order written.
QStringList logLines(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The steps of `role` among `lines`, without the role.
QStringList stepsOf(const QStringList &lines, const QString &role)
{
    QStringList steps;
    for (const QString &line : lines) {
        if (line.startsWith(role + u' '))
            steps << line.mid(role.size() + 1);
    }
    return steps;
}

// The exit code of `pid`, a child of this process, once it ended within
// `limitMs`.
std::optional<int> exitCodeOf(pid_t pid, int limitMs)
{
    int status = 0;
    const bool ended =
        test::spinUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::milliseconds(limitMs));
    if (!ended || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

// One world per test: the rig, its node behind the veth link, the guard
// and a driver that uses them.
class TunWorld {
public:
    TunWorld()
        : rig(clock), node(test::nodeInItsNamespace(rig)), guard(namespaceGuard(clock)),
          driver(test::namespaceDriver(rig, guard))
    {
    }

    // Runs a TUN connect to its end; its failure, or "<no failure>".
    QString connect()
    {
        test::Running<ConnectionEvidence> connecting(
            driver->connect(test::namespaceGrant(rig, *node), ConnectionMode::tunnel));
        test::advanceUntil(
            clock, [&] { return connecting.done.isSettled(); }, 200ms, 40s);
        return connecting.failure();
    }

    QString stop()
    {
        test::Running<void> stopping(driver->stop());
        test::advanceUntil(
            clock, [&] { return stopping.done.isSettled(); }, 100ms, 20s);
        return stopping.failure();
    }

    // Connects through a core that leaves its adapter up, then drops the
    // driver without its clean-up, as a client that went without one does
    // (the old driver kills its core, no more); later starts run an
    // ordinary core. The adapter's name, or empty when the connect failed or
    // the core outlived its driver.
    QString leaveAnAdapterUp()
    {
        test::RunScript leftUp;
        leftUp.tunLeftUp = true;
        rig.script.setRuns({leftUp, test::RunScript()});
        if (connect() != QStringLiteral("<no failure>"))
            return {};
        const QString adapter = configuredAdapter(rig);
        driver = test::namespaceDriver(rig, guard);
        const bool coreEnded = test::spinUntil([&] { return !test::processAlive(rig.lastCorePid()); }, 5s);
        return coreEnded ? adapter : QString();
    }

    ManualClock clock;
    test::CoreRig rig;
    std::unique_ptr<test::FakeNode> node;
    std::shared_ptr<SystemTunGuard> guard;
    std::unique_ptr<DesktopXray> driver;
};

} // namespace

class TestTunNamespace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::trustTestCertificateAuthority();
        QVERIFY2(platform::isElevated(), "the namespace's root holds CAP_NET_ADMIN");
    }

    // The whole life of a TUN connection as the kernel sees it: the routes
    // move to the client's adapter, the exit is proven through the node
    // over the physical link, and after the stop both are gone again.
    void aTunConnectionTakesTheRoutesAndGivesThemBack()
    {
        TunWorld world;
        QCOMPARE(routeAdapter(tunProbeIpv4), QString());
        QCOMPARE(world.connect(), QStringLiteral("<no failure>"));
        const QString adapter = configuredAdapter(world.rig);
        QVERIFY2(isOwnTunAdapterName(adapter), qPrintable(adapter));
        QCOMPARE(routeAdapter(tunProbeIpv4), adapter);
        QCOMPARE(routeAdapter(tunProbeIpv6), adapter);
        QCOMPARE(routeAdapter("10.77.0.2"), QStringLiteral("phys0"));
        QCOMPARE(world.node->connectionCount(), 1);
        QVERIFY(test::runTask(world.guard->capturesRoutes(adapter)));

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(world.stop(), QStringLiteral("<no failure>"));
        QVERIFY(test::spinUntil([&] { return adapterGoneOrDown(adapter); }, 5s));
        const qint64 downAfter = timer.elapsed();
        qInfo("disconnect to adapter down: %lld ms", static_cast<long long>(downAfter));
        QVERIFY(downAfter <= 1000);
        QCOMPARE(routeAdapter(tunProbeIpv4), QString());
        QCOMPARE(routeAdapter(tunProbeIpv6), QString());
    }

    // Only the IPv4 routes moved: the guard does not count that as taken,
    // and the connect gives up at the adapter's limit.
    void onlyTheIpv4RoutesAreNoCapture()
    {
        TunWorld world;
        test::RunScript run;
        run.tunIpv4Only = true;
        world.rig.script.setRuns({run});
        test::Running<ConnectionEvidence> connecting(
            world.driver->connect(test::namespaceGrant(world.rig, *world.node), ConnectionMode::tunnel));
        QString adapter;
        QVERIFY(test::spinUntil(
            [&] {
                adapter = configuredAdapter(world.rig);
                return !adapter.isEmpty() && routeAdapter(tunProbeIpv4) == adapter;
            },
            10s));
        QCOMPARE(routeAdapter(tunProbeIpv6), QString());
        QVERIFY(!test::runTask(world.guard->capturesRoutes(adapter)));
        test::advanceUntil(
            world.clock, [&] { return connecting.done.isSettled(); }, 500ms, 40s);
        QCOMPARE(connecting.failure(), adapterTimedOut);
        QVERIFY(test::spinUntil([&] { return adapterGoneOrDown(adapter); }, 5s));
    }

    // An adapter that comes up late is waited for.
    void aSlowAdapterIsAwaited()
    {
        TunWorld world;
        test::RunScript run;
        run.tunDelayMs = 1500;
        world.rig.script.setRuns({run});
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(world.connect(), QStringLiteral("<no failure>"));
        QVERIFY(timer.elapsed() >= 1500);
        QCOMPARE(routeAdapter(tunProbeIpv6), configuredAdapter(world.rig));
        QCOMPARE(world.stop(), QStringLiteral("<no failure>"));
    }

    // An adapter left up after its core ended is taken down on the stop,
    // by its alternative name, through rtnetlink.
    void theStopTakesDownAnAdapterLeftUp()
    {
        TunWorld world;
        test::RunScript run;
        run.tunLeftUp = true;
        world.rig.script.setRuns({run});
        QCOMPARE(world.connect(), QStringLiteral("<no failure>"));
        const QString adapter = configuredAdapter(world.rig);
        QCOMPARE(world.stop(), QStringLiteral("<no failure>"));
        QVERIFY2(adapterGoneOrDown(adapter), "the stop left the adapter up");
        QVERIFY(test::spinUntil([&] { return kernelAdapter(adapter) == AdapterSettings::missing(); }, 5s));
    }

    // A client that went without its clean-up leaves its adapter: a new
    // start is refused until the adapter is restored.
    void aLeftOverAdapterBlocksANewStartUntilRestored()
    {
        TunWorld world;
        const QString adapter = world.leaveAnAdapterUp();
        QVERIFY(!adapter.isEmpty());
        QCOMPARE(kernelAdapter(adapter), std::optional(AdapterSettings::up(std::nullopt)));
        QCOMPARE(routeAdapter(tunProbeIpv4), adapter);

        QCOMPARE(world.connect(), tunnelPresent);
        test::runTask(world.guard->restore(adapter));
        QVERIFY(adapterGoneOrDown(adapter));
        QVERIFY(test::spinUntil([&] { return kernelAdapter(adapter) == AdapterSettings::missing(); }, 5s));
        QCOMPARE(world.connect(), QStringLiteral("<no failure>"));
        QCOMPARE(world.stop(), QStringLiteral("<no failure>"));
    }

    // The hand-over between real processes: a client without CAP_NET_ADMIN
    // switches TUN on, the stand-in launcher starts the copy with the rights,
    // the client disconnects and ends, and only then does the copy take the
    // lock, start in TUN mode and connect through an adapter of its own that
    // took the routes, with the node reached over the physical link; its
    // disconnect takes the adapter down and gives the routes back. An
    // adapter an earlier client left up keeps the copy from connecting.
    void theElevatedCopyTakesOverInTun_data()
    {
        QTest::addColumn<bool>("leftOver");
        QTest::newRow("a clean start") << false;
        QTest::newRow("an adapter an earlier client left up") << true;
    }

    void theElevatedCopyTakesOverInTun()
    {
        QFETCH(bool, leftOver);
        // The copy outlives the client that started it; it comes to this
        // process then, which can see how it ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const auto noLongerReaper = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
        TunWorld earlier;
        QString leftAdapter;
        if (leftOver) {
            leftAdapter = earlier.leaveAnAdapterUp();
            QVERIFY(!leftAdapter.isEmpty());
        }
        const auto restoreLeftOver = qScopeGuard([&] {
            if (!leftAdapter.isEmpty())
                test::runTask(earlier.guard->restore(leftAdapter));
        });

        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("handover.log"));
        const QString release = folder.filePath(QStringLiteral("release"));
        const QString launches = folder.filePath(QStringLiteral("elevation.log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
        environment.insert(QStringLiteral("LOCALAPPDATA"), folder.filePath(QStringLiteral("local")));
        environment.insert(QStringLiteral("TAVRIN_HANDOVER_LOG"), log);
        environment.insert(QStringLiteral("TAVRIN_HANDOVER_RELEASE"), release);
        environment.insert(QStringLiteral("TAVRIN_ELEVATION_LOG"), launches);
        environment.insert(QStringLiteral("TAVRIN_MESSAGE_BOX_ECHO"), QStringLiteral("1"));
        QProcess client;
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(QStringLiteral(TAVRIN_TUN_HANDOVER_CLIENT), {QStringLiteral(TAVRIN_ELEVATION_STAND_IN)});
        QVERIFY(client.waitForStarted());
        const auto clientPid = client.processId();
        const auto clientStart = platform::processStartTime(std::uint32_t(clientPid)).value_or(0);
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(stepsOf(logLines(log), QStringLiteral("client")), QStringList({"elevated 0", "handed-over", "ended"}));

        // The launcher ran the copy in its own place, so the one start it
        // logged is the copy's process.
        QFile started(launches);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const auto launcher = nlohmann::json::parse(started.readLine().toStdString(), nullptr, false);
        const auto copyPid = pid_t(launcher.value("pid", 0));
        QVERIFY(copyPid > 0);
        const auto endCopy = qScopeGuard([&] {
            ::kill(copyPid, SIGKILL);
            ::waitpid(copyPid, nullptr, 0);
        });
        const QString waitSwitch = QStringLiteral("--wait-for-client=%1:%2").arg(clientPid).arg(clientStart);
        QStringList arguments;
        for (const auto &argument : launcher.value("arguments", nlohmann::json::array()))
            arguments << QString::fromStdString(argument.get<std::string>());
        QCOMPARE(arguments, QStringList({TAVRIN_TUN_HANDOVER_CLIENT, "--enable-tun-after-uac", waitSwitch}));

        const auto copySteps = [&] { return stepsOf(logLines(log), QStringLiteral("copy")); };
        QVERIFY(test::spinUntil([&] { return copySteps().size() >= 4; }, 30s));
        // The copy ran while the client still did, and took the lock only
        // once the client had ended.
        const QStringList lines = logLines(log);
        QVERIFY(lines.indexOf("copy elevated 1") < lines.indexOf("client ended"));
        QVERIFY(lines.indexOf("client ended") < lines.indexOf("copy locked"));
        const QString tunMode = QStringLiteral("mode %1").arg(int(ConnectionMode::tunnel));
        if (leftOver) {
            QCOMPARE(exitCodeOf(copyPid, 30000), std::optional(1));
            QCOMPARE(copySteps(), QStringList({"elevated 1", "locked", tunMode, "failed " + tunnelPresent, "ended 1"}));
            return;
        }
        QCOMPARE(copySteps().mid(0, 3), QStringList({"elevated 1", "locked", tunMode}));
        const QStringList connected = copySteps().value(3).split(u' ');
        QCOMPARE(connected.value(0), QStringLiteral("connected"));
        const QString adapter = connected.value(1);
        QVERIFY2(isOwnTunAdapterName(adapter), qPrintable(adapter));
        QCOMPARE(connected.value(3), QStringLiteral("1"));
        QCOMPARE(connected.value(4), QStringLiteral("phys0"));
        QCOMPARE(routeAdapter(tunProbeIpv4), adapter);
        QCOMPARE(routeAdapter(tunProbeIpv6), adapter);
        QCOMPARE(routeAdapter("10.77.0.2"), QStringLiteral("phys0"));

        QElapsedTimer timer;
        timer.start();
        QFile(release).open(QIODevice::WriteOnly);
        QVERIFY(test::spinUntil([&] { return adapterGoneOrDown(adapter); }, 5s));
        const qint64 downAfter = timer.elapsed();
        qInfo("the copy's disconnect to adapter down: %lld ms", static_cast<long long>(downAfter));
        QVERIFY(downAfter <= 1000);
        QCOMPARE(exitCodeOf(copyPid, 30000), std::optional(0));
        QCOMPARE(copySteps().mid(4), QStringList({"disconnected", "ended 0"}));
        QCOMPARE(routeAdapter(tunProbeIpv4), QString());
        QCOMPARE(routeAdapter(tunProbeIpv6), QString());
    }

    // The price of TUN over the local ports of the same node, in real time:
    // the adapter, its routes and their proof, and the take-down.
    void aTunConnectCostsLittleMoreThanLocalPorts()
    {
        test::CoreRig rig(systemClock());
        const auto node = test::nodeInItsNamespace(rig);
        const auto driver = test::namespaceDriver(rig, namespaceGuard(systemClock()));
        const auto median = [&](ConnectionMode mode) {
            std::vector<qint64> times;
            for (int round = 0; round < 20; ++round) {
                QElapsedTimer timer;
                timer.start();
                test::runTask(driver->connect(test::namespaceGrant(rig, *node), mode));
                times.push_back(timer.elapsed());
                test::runTask(driver->stop());
            }
            std::sort(times.begin(), times.end());
            return times[times.size() / 2];
        };
        const qint64 localPorts = median(ConnectionMode::localProxy);
        const qint64 tun = median(ConnectionMode::tunnel);
        qInfo("connect, median of 20: local ports %lld ms, TUN %lld ms (%lld ms more)",
              static_cast<long long>(localPorts), static_cast<long long>(tun),
              static_cast<long long>(tun - localPorts));
        // Far above the figure, so only a connect that waits for a limit
        // (rather than for the adapter) fails here, not a slow machine.
        QVERIFY(tun - localPorts <= 1500);
    }

    void restoreOfAGoneAdapterDoesNothing()
    {
        ManualClock clock;
        const auto guard = namespaceGuard(clock);
        test::runTask(guard->restore(QStringLiteral("tavrin-tun-00000000beef")));
    }

    // A physical link that forwards is refused before any name is drawn.
    void aForwardingPhysicalLinkRefusesTun()
    {
        ManualClock clock;
        const auto guard = namespaceGuard(clock);
        const auto phys0 = *PhysicalInterface::create("phys0", "{00000000-0000-0000-0000-000000000000}");
        QVERIFY(isOwnTunAdapterName(test::runTask(guard->verify(phys0))));
        QFile forwarding("/proc/sys/net/ipv6/conf/phys0/forwarding");
        QVERIFY(forwarding.open(QIODevice::WriteOnly));
        forwarding.write("1");
        forwarding.close();
        const QString failure = test::failureOf(guard->verify(phys0));
        QVERIFY(forwarding.open(QIODevice::WriteOnly));
        forwarding.write("0");
        QCOMPARE(failure, unsafe);
    }
};

QTEST_GUILESS_MAIN(TestTunNamespace)
#include "test_tun_namespace.moc"
