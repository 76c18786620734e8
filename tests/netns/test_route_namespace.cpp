// Routes, link states and forwarding from a real kernel, inside the
// namespaces run-route-namespace builds, and node tests whose node sits
// behind those routes. Only "is hardware" is chosen here: the veth links
// phys0 and wrong0 count as hardware, the tun vpn0 does not.

#include <core/driver/desktop_xray.h>
#include <core/network/physical_route.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>
#include <platform/posix/linux_route_stand_in.h>
#include <support/ip_address.h>

#include "namespace_world.h"

#include <core_rig.h>
#include <driver_test_steps.h>
#include <run_task.h>
#include <test_ca.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrin;
using test::bytesOf;
using test::namespaceContext;
using test::nodeInItsNamespace;
using test::vethIsHardware;
using namespace std::chrono_literals;
using platform::AdapterSettings;

namespace {

// The user-facing failures, compared word for word: noRoute says there is no local route to the
// node, notPhysical that the path could not be confirmed as the physical network. A change of
// wording in the client has to be repeated here.
const QString noRoute = QStringLiteral("Windows 没有到节点地址的本机路由，请检查当前网络");
const QString notPhysical = QStringLiteral("无法确认节点走本机物理网络，未借用其他 VPN 或代理连接");

// Only the exact value "1" counts. Otherwise the checks that need vpn0 are skipped, or left out of
// tests that can do without them.
bool tunAvailable()
{
    return qgetenv("TAVRIN_NETNS_TUN") == "1";
}

void setSwitch(const QString &path, const char *value)
{
    // QFile buffers the byte; leaving the function closes the file and hands the value to the
    // kernel before the caller's next step.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QVERIFY(file.write(value) == 1);
}

enum class Reach { reached, notReached };

// A TCP connection attempt to the node's port 9 from a socket bound to
// `device`, as the core's outbound is. A reset from the node counts as
// reached; nothing listens there.
Reach connectThrough(const char *device, const QString &node)
{
    const IpAddress address = *IpAddress::parse(node);
    const bool ipv4 = address.family == IpAddress::Family::v4;
    // Non-blocking, so that the poll below sets the limit of the wait and not the kernel's much
    // longer connect timeout.
    const int socket = ::socket(ipv4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // SO_BINDTODEVICE keeps the traffic on this device even where the routing table prefers
    // another, which is what lets a test try the wrong link on purpose.
    if (socket < 0 || ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, device, socklen_t(std::strlen(device))) != 0)
        qFatal("cannot bind a socket to %s", device);
    sockaddr_storage target{};
    socklen_t length;
    if (ipv4) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&target);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(9);
        std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
        length = sizeof(sockaddr_in);
    } else {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&target);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(9);
        std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
        length = sizeof(sockaddr_in6);
    }
    int error = ::connect(socket, reinterpret_cast<sockaddr *>(&target), length) == 0 ? 0 : errno;
    // An attempt under way shows its end by becoming writable, on success and on failure alike, so
    // SO_ERROR has to be read to tell them apart. After 1000 ms without an event it counts as
    // timed out.
    if (error == EINPROGRESS) {
        pollfd watched{socket, POLLOUT, 0};
        if (::poll(&watched, 1, 1000) == 1) {
            socklen_t size = sizeof error;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size);
        } else {
            error = ETIMEDOUT;
        }
    }
    ::close(socket);
    // A refusal proves that packets went both ways: ECONNREFUSED gives reached, while ETIMEDOUT or
    // EHOSTUNREACH gives notReached.
    return error == 0 || error == ECONNREFUSED ? Reach::reached : Reach::notReached;
}

} // namespace

// Qt Test runs the private slots in order, and a slot with a _data twin once for each row. The
// tests build their own clocks and rigs but share the kernel's state, so one that changes a
// setting must put it back.
class TestRouteNamespace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::trustTestCertificateAuthority(); }

    void nodeIsReachedThroughThePhysicalLink_data()
    {
        QTest::addColumn<QString>("node");
        QTest::newRow("IPv4") << "10.77.0.2";
        QTest::newRow("IPv6") << "2001:db8:77::2";
    }
    void nodeIsReachedThroughThePhysicalLink()
    {
        QFETCH(QString, node);
        ManualClock clock;
        const auto physical = test::runTask(resolvePhysicalInterface(namespaceContext(clock), node));
        QCOMPARE(physical.name(), QStringLiteral("phys0"));
        // The name and guid found must also be accepted by create() when passed in afresh.
        QVERIFY(PhysicalInterface::create(physical.name(), physical.guid()).has_value());
    }

    void aRouteThroughAnotherVpnIsRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4 via 0/1") << "198.51.100.7";
        QTest::newRow("IPv4 via 128/1") << "192.0.2.7";
        QTest::newRow("IPv6 via ::/1") << "2001:db8:99::7";
    }
    void aRouteThroughAnotherVpnIsRefused()
    {
        if (!tunAvailable())
            QSKIP("no tun device in this namespace");
        QFETCH(QString, address);
        const auto direct = platform::readLinuxRouteInterface(bytesOf(address), vethIsHardware);
        QVERIFY(direct && direct->adapter());
        // The kernel itself has to choose vpn0 first; without this check the refusal below could
        // have another cause.
        QVERIFY(direct->adapter()->name() == u"vpn0");
        ManualClock clock;
        QCOMPARE(test::failureOf<CoreFailure>(resolvePhysicalInterface(namespaceContext(clock), address)), notPhysical);
    }

    void anUnreachableAddressHasNoRoute_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << "203.0.113.9";
        QTest::newRow("IPv6") << "2001:db8:dead::9";
    }
    void anUnreachableAddressHasNoRoute()
    {
        QFETCH(QString, address);
        // "No route" is an answer of its own. An empty optional, which stands for no answer at
        // all, would fail this comparison.
        QCOMPARE(platform::readLinuxRouteInterface(bytesOf(address), vethIsHardware),
                 std::optional(platform::RouteAnswer::withoutRoute()));
        ManualClock clock;
        QCOMPARE(test::failureOf<CoreFailure>(resolvePhysicalInterface(namespaceContext(clock), address)), noRoute);
    }

    void adapterStatesComeFromTheKernel()
    {
        const auto read = [](std::u16string_view name, bool inspectIp) {
            return platform::readLinuxAdapterSettings(name, inspectIp, vethIsHardware);
        };
        // The flag inside up() is true while forwarding is off, and stays nullopt when the IP
        // settings were not asked for, as in the next line. A missing adapter is again an answer,
        // not an empty optional.
        QCOMPARE(read(u"phys0", true), std::optional(AdapterSettings::up(true)));
        QCOMPARE(read(u"phys0", false), std::optional(AdapterSettings::up(std::nullopt)));
        QCOMPARE(read(u"nosuch0", false), std::optional(AdapterSettings::missing()));
        QCOMPARE(read(u"lo", true), std::optional<AdapterSettings>()); // up, but not hardware
        if (tunAvailable())
            QCOMPARE(read(u"vpn0", false), std::optional(AdapterSettings::down())); // nobody holds the tun
    }

    void forwardingMakesTheAdapterUnsafe_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("IPv4 forwarding") << "/proc/sys/net/ipv4/conf/phys0/forwarding";
        QTest::newRow("IPv6 forwarding") << "/proc/sys/net/ipv6/conf/phys0/forwarding";
    }
    void forwardingMakesTheAdapterUnsafe()
    {
        QFETCH(QString, setting);
        setSwitch(setting, "1");
        const auto settings = platform::readLinuxAdapterSettings(u"phys0", true, vethIsHardware);
        // Switched back before the comparison, because a failing QCOMPARE leaves the function at
        // once and later tests would then find phys0 still forwarding.
        setSwitch(setting, "0");
        QCOMPARE(settings, std::optional(AdapterSettings::up(false)));
    }

    // The core's outbound is bound to the interface found; bound anywhere
    // else, it does not reach the node.
    void onlyTheResolvedInterfaceReachesTheNode_data()
    {
        QTest::addColumn<QString>("node");
        QTest::newRow("IPv4") << "10.77.0.2";
        QTest::newRow("IPv6") << "2001:db8:77::2";
    }
    void onlyTheResolvedInterfaceReachesTheNode()
    {
        QFETCH(QString, node);
        ManualClock clock;
        const auto physical = test::runTask(resolvePhysicalInterface(namespaceContext(clock), node));
        QCOMPARE(connectThrough(physical.name().toUtf8().constData(), node), Reach::reached);
        // wrong0 counts as hardware too, so this shows that being hardware is not enough: the link
        // must be the one the route names.
        QCOMPARE(connectThrough("wrong0", node), Reach::notReached);
        if (tunAvailable())
            QCOMPARE(connectThrough("vpn0", node), Reach::notReached);
    }

    // A node test leaves through the veth "physical" link: its instance is
    // told to, and the node in the other namespace proves the exit.
    void aNodeTestGoesThroughThePhysicalLink()
    {
        ManualClock clock;
        test::CoreRig rig(clock);
        const auto node = nodeInItsNamespace(rig);
        const auto driver = test::namespaceDriver(rig);
        const ProxyProfile grant = test::namespaceGrant(rig, *node);
        test::Running<NodeMeasurement> run(driver->measureNode(grant, {}, true, false));
        // The measurement runs on the manual clock, so the test has to move the time on in steps
        // until the task settles.
        test::advanceUntil(
            clock, [&] { return run.done.isSettled(); }, 100ms, 20s);
        QCOMPARE(run.failure(), QStringLiteral("<no failure>"));
        QCOMPARE(node->connectionCount(), 1);
        const QList<test::CoreStartRecord> records = rig.script.records();
        // The script also records starts in "check" mode, so the first "run" record is picked out
        // as the instance.
        const auto instance = std::find_if(records.begin(), records.end(), [](const test::CoreStartRecord &r) {
            return r.mode == QLatin1String("run");
        });
        QVERIFY(instance != records.end());
        // Both spellings are accepted, so the test does not depend on whether the JSON is written
        // with a space after the colon.
        QVERIFY(instance->standardInput.contains("\"interface\": \"phys0\"")
                || instance->standardInput.contains("\"interface\":\"phys0\""));
    }

    // Towards a node that only another VPN's tun reaches, the test is
    // refused before any instance starts.
    void aNodeTestThroughAnotherVpnIsRefused()
    {
        if (!tunAvailable())
            QSKIP("no tun device in this namespace");
        ManualClock clock;
        test::CoreRig rig(clock);
        const auto driver = test::namespaceDriver(rig);
        // Only the host is changed, and no fake node is opened, since the refusal comes from the
        // route lookup before any connection.
        const ProxyProfile grant =
            rig.grantEdited([](nlohmann::ordered_json &object) { object["host"] = "198.51.100.7"; });
        test::Running<NodeMeasurement> run(driver->measureNode(grant, {}, true, false));
        test::advanceUntil(
            clock, [&] { return run.done.isSettled(); }, 100ms, 20s);
        QCOMPARE(run.failure(), notPhysical);
        for (const test::CoreStartRecord &record : rig.script.records())
            QCOMPARE(record.mode, QStringLiteral("check")); // no instance ran
    }

    // Times 500 lookups one by one, IPv6 in even rounds and IPv4 in odd ones. Turning the text
    // into bytes is part of the measured time, and each lookup must give an answer.
    void lookupIsFast()
    {
        std::vector<qint64> nanoseconds;
        for (int round = 0; round < 500; ++round) {
            QElapsedTimer timer;
            timer.start();
            QVERIFY(
                platform::readLinuxRouteInterface(bytesOf(round % 2 ? "10.77.0.2" : "2001:db8:77::2"), vethIsHardware));
            nanoseconds.push_back(timer.nsecsElapsed());
        }
        std::sort(nanoseconds.begin(), nanoseconds.end());
        // With 500 sorted samples the index is 500 * 95 / 100 = 475, so 24 samples may lie above
        // it: a few slow rounds on a busy machine do not fail the test. Dividing by 1e6 turns
        // nanoseconds into milliseconds.
        const double p95 = nanoseconds[nanoseconds.size() * 95 / 100] / 1e6;
        qInfo("route lookup over rtnetlink: median %.3f ms, p95 %.3f ms", nanoseconds[nanoseconds.size() / 2] / 1e6,
              p95);
        QVERIFY(p95 <= 5.0);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below belongs to it, as
// the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestRouteNamespace)
#include "test_route_namespace.moc"
