/*
 * Builds what a test needs to run the client against the real kernel of a network namespace: a
 * fake node, a grant pointing at it, a driver, a TUN guard, and read-backs of routes and adapters.
 * The route and adapter reads all pass vethIsHardware, so the code under test takes the two veth
 * links for physical ones. A test starts from a CoreRig, opens the node with it, derives the grant
 * from both and builds the driver over the rig. Contexts and seams keep a pointer to the clock,
 * which must outlive them.
 */
#include "namespace_world.h"

#include <platform/posix/linux_route_stand_in.h>
#include <support/ip_address.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace tavrin::test {

bool vethIsHardware(const std::string &name)
{
    return name == "phys0" || name == "wrong0";
}

std::vector<std::uint8_t> bytesOf(const QString &text)
{
    const IpAddress address = *IpAddress::parse(text);
    return {address.bytes.begin(), address.bytes.begin() + address.byteCount()};
}

PhysicalRouteContext namespaceContext(Clock &clock)
{
    return PhysicalRouteContext{&clock,
                                [](const std::vector<std::uint8_t> &address) {
                                    return platform::readLinuxRouteInterface(address, vethIsHardware);
                                },
                                platform::SystemTools{}};
}

std::unique_ptr<FakeNode> nodeInItsNamespace(const CoreRig &rig)
{
    const QByteArray path = "/proc/" + qgetenv("TAVRIN_NETNS_NODE_PID") + "/ns/net";
    // The own namespace is opened before the move, because this handle is what brings the thread
    // back. A socket stays in the namespace it was made in, so the node goes on listening there
    // after the return.
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int node = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (own < 0 || node < 0 || ::setns(node, CLONE_NEWNET) != 0)
        qFatal("cannot enter the node's namespace %s", path.constData());
    auto fake = std::make_unique<FakeNode>(5, rig.node.key(), QHostAddress(QStringLiteral("10.77.0.2")));
    if (::setns(own, CLONE_NEWNET) != 0)
        qFatal("cannot return to the suite's namespace");
    ::close(own);
    ::close(node);
    for (const QString &host : ProbeServer::hostNames())
        fake->mapHost(host, rig.probes.port());
    return fake;
}

ProxyProfile namespaceGrant(const CoreRig &rig, const FakeNode &node)
{
    return rig.grantEdited([&](nlohmann::ordered_json &object) {
        object["host"] = "10.77.0.2";
        object["port"] = node.port();
        object["expected_egress_ip"] = node.exitAddress().toStdString();
    });
}

TunGuardSeams namespaceGuardSeams(Clock &clock)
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
    return seams;
}

std::shared_ptr<SystemTunGuard> namespaceGuard(Clock &clock)
{
    return std::make_shared<SystemTunGuard>(namespaceGuardSeams(clock));
}

QString configuredAdapter(const CoreRig &rig)
{
    const QList<CoreStartRecord> records = rig.script.records();
    // Newest record first. A run without a tun inbound does not end the search: the loop goes on
    // to the run before it.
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

QString routeAdapter(const char *address)
{
    const auto answer = platform::readLinuxRouteInterface(bytesOf(QString::fromLatin1(address)), vethIsHardware);
    // A failed read and an answer without a route both come out empty.
    if (!answer || !answer->adapter())
        return {};
    return QString::fromStdU16String(answer->adapter()->name());
}

std::optional<platform::AdapterSettings> kernelAdapter(const QString &name)
{
    return platform::readLinuxAdapterSettings(name.toStdU16String(), false, vethIsHardware);
}

bool adapterGoneOrDown(const QString &name)
{
    const auto settings = kernelAdapter(name);
    // An unreadable adapter gives false, so a failed read cannot pass for a finished take-down.
    return settings && settings->status() != platform::AdapterStatus::up;
}

std::unique_ptr<DesktopXray> namespaceDriver(CoreRig &rig, std::shared_ptr<TunGuard> tunGuard)
{
    CoreDriverSeams seams = rig.seams();
    // The lambdas hold the rig by reference, so it must outlive the driver.
    seams.resolveInterface = [&rig](QString host, std::optional<OwnedTun>) {
        return resolvePhysicalInterface(namespaceContext(rig.clock), host);
    };
    if (tunGuard)
        seams.tunGuard = std::move(tunGuard);
    return std::make_unique<DesktopXray>([&rig] { return rig.policy; }, seams);
}

} // namespace tavrin::test
