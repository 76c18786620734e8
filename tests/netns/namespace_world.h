#pragma once

#include <core/driver/desktop_xray.h>
#include <core/network/physical_route.h>
#include <core/network/system_tun_guard.h>
#include <platform/adapter_settings.h>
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

// What the TUN guard works through in this namespace: the system's kernel,
// with the veth links as the hardware and the user's proxy switched off.
TunGuardSeams namespaceGuardSeams(Clock &clock);
// The guard over those seams.
std::shared_ptr<SystemTunGuard> namespaceGuard(Clock &clock);

// The adapter name the last start of `rig` in run mode was configured with;
// empty before one.
QString configuredAdapter(const CoreRig &rig);

// The adapter the kernel's route towards `address` leaves through, by its
// alias; empty when there is no route.
QString routeAdapter(const char *address);

// The kernel's view of the adapter `name`; none when it cannot be read.
std::optional<platform::AdapterSettings> kernelAdapter(const QString &name);

// Whether the adapter `name` is gone or down.
bool adapterGoneOrDown(const QString &name);

} // namespace tavrin::test
