#include "system_tun_guard.h"
#include "adapter_scripts.h"
#include "native_read.h"
#include "system_power_shell.h"
#include "tun_adapter_name.h"
#include "tunnel_interfaces.h"

#include <core/system_proxy/system_proxy.h>
#include <model/failures/core_failure.h>
#include <model/texts/network_texts.h>
#include <platform/adapter_control.h>
#include <platform/elevation.h>
#include <platform/local_app_data.h>
#include <platform/route_inspection.h>
#include <support/ip_address.h>
#include <support/method_channel.h>
#include <support/secure_random.h>

#include <QPointer>

namespace tavrin {

namespace {

using platform::AdapterStatus;

void refuseForeignName(const QString &name)
{
    if (!isOwnTunAdapterName(name))
        throw CoreFailure(tunNameInvalidText());
}

std::optional<AdapterStatus> statusFromScript(const PowerShellRun &run)
{
    const QString answer = run.output.trimmed();
    if (run.exitCode != 0)
        return std::nullopt;
    if (answer == QLatin1String("missing"))
        return AdapterStatus::missing;
    if (answer == QLatin1String("up"))
        return AdapterStatus::up;
    if (answer == QLatin1String("down"))
        return AdapterStatus::down;
    return std::nullopt;
}

std::vector<std::uint8_t> probeBytes(const char *text)
{
    const IpAddress address = *IpAddress::parse(QString::fromLatin1(text));
    return std::vector<std::uint8_t>(address.bytes.begin(), address.bytes.begin() + address.byteCount());
}

// Whether the route towards `probe` leads to the adapter `name`, up.
bool routeLeadsTo(const RouteLookup &lookup, const char *probe, const std::u16string &name)
{
    const auto answer = lookup(probeBytes(probe));
    return answer && answer->adapter() && answer->adapter()->name() == name && answer->adapter()->up();
}

const QString elevationChannel = QStringLiteral("com.orvanta.user/elevation");

// The host's answer, or "not implemented" once the messenger is gone.
QCoro::Task<QVariant> askHostToRelaunch(QPointer<BinaryMessenger> messenger)
{
    if (!messenger)
        throw MissingPluginFailure(elevationChannel, QStringLiteral("relaunchForTun"));
    QVariant answer =
        co_await MethodChannel(*messenger, elevationChannel).invokeMethod(QStringLiteral("relaunchForTun"));
    co_return answer;
}

// A new proxy writer's look at the user's settings, as in any other mode.
QCoro::Task<bool> proxyEnabledFor(QString storageDirectory)
{
    const std::unique_ptr<WindowsProxy> proxy = createSystemProxy(systemClock(), std::move(storageDirectory));
    const bool enabled = co_await proxy->hasEnabledProxy();
    co_return enabled;
}

} // namespace

TunGuardSeams TunGuardSeams::system(QString storageDirectory)
{
    return TunGuardSeams{
        &systemClock(),
        platform::isElevated,
        addressedInterfaceNames,
        [storageDirectory] { return proxyEnabledFor(storageDirectory); },
        [](std::u16string_view name, bool inspectIp) { return platform::readWindowsAdapterSettings(name, inspectIp); },
        platform::readWindowsRouteInterface,
        platform::takeAdapterDownNatively,
        secureRandomBytes,
        platform::SystemTools::system(),
        {},
        platform::elevationPrompt() != platform::ElevationPrompt::none,
    };
}

SystemTunGuard::SystemTunGuard(TunGuardSeams seams) : m_seams(std::move(seams))
{
}

bool SystemTunGuard::isElevated() const
{
    return m_seams.isElevated();
}

QCoro::Task<void> SystemTunGuard::checkPrerequisites()
{
    if (!isElevated())
        throw CoreFailure(m_seams.canAskForRights ? tunNeedsAdministratorText() : tunNeedsElevatedStartText());
    const QStringList names = m_seams.interfaceNames();
    if (std::any_of(names.begin(), names.end(), isTunnelInterfaceName))
        throw CoreFailure(tunnelInterfacePresentText());
    const bool proxyInUse = co_await m_seams.proxyInUse();
    if (proxyInUse)
        throw CoreFailure(tunSystemProxyInUseText());
}

QCoro::Task<bool> SystemTunGuard::requestElevationForTun()
{
    if (!m_seams.canAskForRights)
        throw CoreFailure(tunNeedsElevatedStartText());
    if (!m_seams.relaunchForTun)
        throw CoreFailure(elevationEntryMissingText());
    QVariant answer;
    try {
        answer = co_await m_seams.relaunchForTun();
    } catch (const MissingPluginFailure &) {
        throw CoreFailure(elevationEntryMissingText());
    } catch (const PlatformChannelFailure &failure) {
        if (failure.code == QLatin1String("handoff_pending"))
            throw CoreFailure(elevationPendingText());
        throw CoreFailure(elevationFailedText());
    }
    co_return answer.typeId() == QMetaType::Bool &&answer.toBool();
}

QCoro::Task<QString> SystemTunGuard::verify(PhysicalInterface physical)
{
    co_await checkPrerequisites();
    const auto read = m_seams.readAdapter;
    const std::u16string physicalName = physical.name().toStdU16String();
    const auto settings =
        co_await nativeAnswer(*m_seams.clock, [read, physicalName] { return read(physicalName, true); });
    const std::optional<bool> safe = settings ? settings->safe() : std::nullopt;
    if (safe == false)
        throw CoreFailure(physicalAdapterUnsafeText());
    if (safe != true)
        throw CoreFailure(physicalAdapterUncheckedText());
    const QString name = tunAdapterNameFrom(m_seams.randomBytes(tunAdapterNameBytes));
    const AdapterStatus status = co_await _adapterStatus(name);
    if (status != AdapterStatus::missing)
        throw CoreFailure(tunNameTakenText());
    co_return name;
}

QCoro::Task<bool> SystemTunGuard::capturesRoutes(QString name)
{
    refuseForeignName(name);
    const auto lookup = m_seams.readRoute;
    const std::u16string adapter = name.toStdU16String();
    const auto captured = co_await nativeAnswer(*m_seams.clock, [lookup, adapter]() -> std::optional<bool> {
        return routeLeadsTo(lookup, tunProbeIpv4, adapter) && routeLeadsTo(lookup, tunProbeIpv6, adapter);
    });
    co_return captured.value_or(false);
}

QCoro::Task<void> SystemTunGuard::restore(QString name)
{
    refuseForeignName(name);
    const auto read = m_seams.readAdapter;
    const std::u16string adapter = name.toStdU16String();
    const auto settings = co_await nativeAnswer(*m_seams.clock, [read, adapter] { return read(adapter, false); });
    if (settings && settings->status() != AdapterStatus::up)
        co_return;
    co_await _takeDown(name);
}

QCoro::Task<void> SystemTunGuard::_takeDown(QString name)
{
    const auto takeDown = m_seams.takeDownNatively;
    const std::u16string adapter = name.toStdU16String();
    // Outer none: the call did not answer in time; inner none: no native way.
    const auto native = co_await nativeAnswer(
        *m_seams.clock, [takeDown, adapter] { return std::optional<std::optional<bool>>(takeDown(adapter)); });
    if (native && *native) {
        if (!**native)
            throw CoreFailure(tunNotRestoredText());
        co_return;
    }
    const PowerShellRun run = co_await readAdapterPowerShell(*m_seams.clock, m_seams.tools, disableAdapterScript(),
                                                             {{QStringLiteral("VPN_TUN_ADAPTER"), name}});
    if (run.exitCode != 0)
        throw CoreFailure(tunNotRestoredText());
}

QCoro::Task<AdapterStatus> SystemTunGuard::_adapterStatus(QString name)
{
    refuseForeignName(name);
    const auto read = m_seams.readAdapter;
    const std::u16string adapter = name.toStdU16String();
    const auto settings = co_await nativeAnswer(*m_seams.clock, [read, adapter] { return read(adapter, false); });
    if (settings)
        co_return settings->status();
    const PowerShellRun run = co_await readAdapterPowerShell(*m_seams.clock, m_seams.tools, adapterStatusScript(name));
    const auto status = statusFromScript(run);
    if (!status)
        throw CoreFailure(tunStatusUnknownText());
    co_return *status;
}

std::shared_ptr<TunGuard> systemTunGuard(BinaryMessenger *host)
{
    const auto root = platform::localAppDataRoot();
    const QString storageDirectory = root ? platform::storageDirectoryBelow(*root) : QString();
    TunGuardSeams seams = TunGuardSeams::system(storageDirectory);
    if (host)
        seams.relaunchForTun = hostElevationRequest(*host);
    return std::make_shared<SystemTunGuard>(std::move(seams));
}

std::function<QCoro::Task<QVariant>()> hostElevationRequest(BinaryMessenger &messenger)
{
    return [messenger = QPointer<BinaryMessenger>(&messenger)] { return askHostToRelaunch(messenger); };
}

} // namespace tavrin
