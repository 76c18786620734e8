#pragma once

#include <core/driver/desktop_xray.h>
#include <core/network/physical_route.h>
#include <support/clock.h>

#include <core_rig.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// What the namespaces of run-route-namespace hold, as the suites use it:
// the veth links phys0 and wrong0 count as hardware, a tun never does.
bool vethIsHardware(const std::string &name);

// The raw bytes of a numeric address.
std::vector<std::uint8_t> bytesOf(const QString &text);

// The physical-interface search over this namespace's routes.
PhysicalRouteContext namespaceContext(Clock &clock);

// A fake node listening on the node's own address, in the node's namespace:
// its listener is opened with this thread moved there for the moment. The
// relayed traffic leaves from this namespace, towards the rig's probes.
std::unique_ptr<FakeNode> nodeInItsNamespace(const CoreRig &rig);

// The grant for `node` at the node's address, expecting its exit.
ProxyProfile namespaceGrant(const CoreRig &rig, const FakeNode &node);

// A driver over `rig` whose adapter towards a node comes from this
// namespace's routes, guarded by `tunGuard` (the rig's when none).
std::unique_ptr<DesktopXray> namespaceDriver(CoreRig &rig, std::shared_ptr<TunGuard> tunGuard = {});

} // namespace tavrin::test
