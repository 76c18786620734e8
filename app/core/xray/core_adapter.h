#pragma once

#include <support/child_process.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tavrin {

// What the client relies on from the external proxy core, and nothing more:
// any core that honours these file names, this command line, the listeners
// asked for by the configuration (xray_config.h) and the metrics answer
// (core_metrics.h) will do.

// The core and its companions sit in the directory of the running client
// executable; each is checked against its pinned digest before use.
inline constexpr char coreExecutableFile[] = "xray.exe";
inline constexpr char coreGeoipFile[] = "geoip.dat";      // routing database of address categories
inline constexpr char coreGeositeFile[] = "geosite.dat";  // routing database of domain categories
inline constexpr char wintunLibraryFile[] = "wintun.dll"; // the TUN driver library

enum class CoreInvocation {
    run,                // serve the configuration until killed
    configurationCheck, // only check the configuration and exit
};

// The arguments for the core. Either way the configuration is read whole from
// standard input, which the driver closes after writing it, so no
// configuration file ever lies on disk.
QStringList coreArguments(CoreInvocation invocation);

// The environment for the core: the client's own, without any inherited
// asset location (in whatever letter case Windows kept it), plus the directory
// of `executable` under both names the core reads, so that it loads the
// digest-checked databases beside it and never a copy from elsewhere.
QProcessEnvironment coreEnvironment(const QProcessEnvironment &clientEnvironment, const QString &executable);

// How to start the core at `executable` with `configuration` on its standard
// input, under the environment above. Output is dropped, since a core may
// run for hours.
ProcessLaunch coreLaunch(const QProcessEnvironment &clientEnvironment, const QString &executable,
                         QByteArray configuration, CoreInvocation invocation);

// A configuration check that has not exited with code 0 by then is killed and
// counts as rejected.
inline constexpr std::chrono::seconds coreCheckLimit{10};
// Stopping: an ordinary kill, a forced kill after `coreStopGrace`, and
// `coreForcedStopGrace` more before the process counts as not stopped.
inline constexpr std::chrono::seconds coreStopGrace{2};
inline constexpr std::chrono::seconds coreForcedStopGrace{1};

// Every local listener of the core binds to this address only.
inline constexpr char coreListenAddress[] = "127.0.0.1";

// Inbound tags: the driver's listeners, the TUN adapter, the exit probe and
// the node tests' listener. Routing rules select traffic by these.
inline constexpr char localHttpInboundTag[] = "local-http";
inline constexpr char localSocksInboundTag[] = "local-socks";
inline constexpr char tunInboundTag[] = "win-tun";
inline constexpr char exitProbeInboundTag[] = "local-exit-probe";
inline constexpr char nodeMeasurementInboundTag[] = "node-measurement";

// Outbound tags. Traffic counters are read for `proxyOutboundTag` only.
inline constexpr char proxyOutboundTag[] = "proxy"; // the node
inline constexpr char directOutboundTag[] = "direct";
inline constexpr char blockedOutboundTag[] = "blocked";

} // namespace tavrin
