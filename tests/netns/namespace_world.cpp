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

std::unique_ptr<DesktopXray> namespaceDriver(CoreRig &rig, std::shared_ptr<TunGuard> tunGuard)
{
    CoreDriverSeams seams = rig.seams();
    seams.resolveInterface = [&rig](QString host, std::optional<OwnedTun>) {
        return resolvePhysicalInterface(namespaceContext(rig.clock), host);
    };
    if (tunGuard)
        seams.tunGuard = std::move(tunGuard);
    return std::make_unique<DesktopXray>([&rig] { return rig.policy; }, seams);
}

} // namespace tavrin::test
