#pragma once

#include "physical_route.h"
#include "tun_guard.h"

#include <platform/adapter_settings.h>
#include <platform/system_tools.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tavrin {

class BinaryMessenger;

// Everything the TUN guard reads and acts through. The native calls block
// and run on the native-call pool; the rest runs on the event loop.
struct TunGuardSeams {
    Clock *clock = nullptr;
    std::function<bool()> isElevated;
    // Every name of every interface holding a routable address.
    std::function<QStringList()> interfaceNames;
    // Whether the user's manual proxy or PAC address is switched on.
    std::function<QCoro::Task<bool>()> proxyInUse;
    std::function<std::optional<platform::AdapterSettings>(std::u16string_view name, bool inspectIp)> readAdapter;
    RouteLookup readRoute;
    // The native take-down, where the system has one (none: use PowerShell).
    std::function<std::optional<bool>(std::u16string_view name)> takeDownNatively;
    std::function<QByteArray(int count)> randomBytes;
    // Where PowerShell is found and what it runs with.
    platform::SystemTools tools;
    // Asks the host for the hand-over to an elevated copy; its answer is the
    // host's success value. Empty while the host offers no such entry.
    std::function<QCoro::Task<QVariant>()> relaunchForTun;
    // Whether this build can ask the user for the rights at all.
    bool canAskForRights = true;

    // The system's own, with `storageDirectory` for the proxy check.
    static TunGuardSeams system(QString storageDirectory);
};

// The probe addresses whose routes must lead to the client's adapter.
inline constexpr char tunProbeIpv4[] = "1.1.1.1";
inline constexpr char tunProbeIpv6[] = "2606:4700:4700::1111";

// The guard of a TUN connection: the prerequisites, a fresh adapter name
// bound to a physical adapter that neither forwards nor sends with the weak
// host model, the proof that the adapter took both default routes, and the
// adapter taken down afterwards. Every failure is a CoreFailure with the
// user's text; every operation refuses a name that is not an own TUN
// adapter name. Holds no state between calls.
class SystemTunGuard final : public TunGuard {
public:
    explicit SystemTunGuard(TunGuardSeams seams);

    bool isElevated() const override;
    QCoro::Task<void> checkPrerequisites() override;
    QCoro::Task<bool> requestElevationForTun() override;
    QCoro::Task<QString> verify(PhysicalInterface physical) override;
    QCoro::Task<bool> capturesRoutes(QString name) override;
    QCoro::Task<void> restore(QString name) override;

    // The adapter's state: the native read, or PowerShell when it gives no
    // answer. Throws CoreFailure.
    QCoro::Task<platform::AdapterStatus> _adapterStatus(QString name);

private:
    // Takes the adapter down natively, or through PowerShell where the
    // system has no native way. Throws CoreFailure.
    QCoro::Task<void> _takeDown(QString name);

    TunGuardSeams m_seams;
};

// The guard over the system's network stack; it asks for the hand-over
// through the elevation channel of `host`, and cannot without one.
std::shared_ptr<TunGuard> systemTunGuard(BinaryMessenger *host = nullptr);

// The hand-over request as the host serves it: "relaunchForTun" on the
// channel "com.orvanta.user/elevation" of `messenger`, which may go first.
std::function<QCoro::Task<QVariant>()> hostElevationRequest(BinaryMessenger &messenger);

} // namespace tavrin
