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

#include <core_rig.h>
#include <driver_test_steps.h>
#include <run_task.h>
#include <test_ca.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>

using namespace tavrin;
using namespace std::chrono_literals;
using platform::AdapterSettings;
using platform::RouteAnswer;
using test::vethIsHardware;

namespace {

const QString tunnelPresent = QStringLiteral("检测到已存在的隧道接口，未启用 TUN");
const QString unsafe = QStringLiteral("实体网卡启用了弱主机发送或 IP 转发，未启用 TUN");
const QString adapterTimedOut = QStringLiteral("Xray 本机监听或 TUN 网卡启动超时");

// The guard over this namespace's kernel: everything is the system's but
// which links count as hardware and the user's proxy, which is off.
std::shared_ptr<SystemTunGuard> namespaceGuard(Clock &clock)
{
    TunGuardSeams seams = TunGuardSeams::system(QString());
    seams.clock = &clock;
    seams.proxyInUse = []() -> QCoro::Task<bool> { co_return false; };
    seams.readAdapter = [](std::u16string_view name, bool inspectIp) {
        return platform::readLinuxAdapterSettings(name, inspectIp, vethIsHardware);
    };
    seams.readRoute = [](const std::vector<std::uint8_t> &address) {
        return platform::readLinuxRouteInterface(address, vethIsHardware);
    };
    seams.tools = platform::SystemTools{};
    return std::make_shared<SystemTunGuard>(seams);
}

// The adapter name the last start in run mode was configured with.
QString configuredAdapter(const test::CoreRig &rig)
{
    const QList<test::CoreStartRecord> records = rig.script.records();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->mode != QLatin1String("run"))
            continue;
        const auto configuration = nlohmann::json::parse(record->standardInput.toStdString(), nullptr, false);
        for (const auto &inbound : configuration.value("inbounds", nlohmann::json::array())) {
            if (inbound.value("protocol", std::string()) == "tun")
                return QString::fromStdString(inbound["settings"].value("name", std::string()));
        }
    }
    return {};
}

// The adapter the kernel's route towards `address` leaves through, by its
// alias; empty when there is no route.
QString routeAdapter(const char *address)
{
    const auto answer = platform::readLinuxRouteInterface(test::bytesOf(QString::fromLatin1(address)), vethIsHardware);
    if (!answer || !answer->adapter())
        return {};
    return QString::fromStdU16String(answer->adapter()->name());
}

std::optional<AdapterSettings> kernelAdapter(const QString &name)
{
    return platform::readLinuxAdapterSettings(name.toStdU16String(), false, vethIsHardware);
}

bool adapterGoneOrDown(const QString &name)
{
    const auto settings = kernelAdapter(name);
    return settings && settings->status() != platform::AdapterStatus::up;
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
        test::RunScript leftUp;
        leftUp.tunLeftUp = true;
        world.rig.script.setRuns({leftUp, test::RunScript()});
        QCOMPARE(world.connect(), QStringLiteral("<no failure>"));
        const QString adapter = configuredAdapter(world.rig);
        world.driver = test::namespaceDriver(world.rig, world.guard); // the old one kills its core, no more
        QVERIFY(test::spinUntil([&] { return !test::processAlive(world.rig.lastCorePid()); }, 5s));
        QCOMPARE(kernelAdapter(adapter), std::optional(AdapterSettings::up(std::nullopt)));
        QCOMPARE(routeAdapter(tunProbeIpv4), adapter);

        QCOMPARE(world.connect(), tunnelPresent);
        test::runTask(world.guard->restore(adapter));
        QVERIFY(adapterGoneOrDown(adapter));
        QVERIFY(test::spinUntil([&] { return kernelAdapter(adapter) == AdapterSettings::missing(); }, 5s));
        QCOMPARE(world.connect(), QStringLiteral("<no failure>"));
        QCOMPARE(world.stop(), QStringLiteral("<no failure>"));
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
