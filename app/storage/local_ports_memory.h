#pragma once

#include <model/local_proxy_ports.h>

#include <QCoroTask>

#include <optional>

namespace tavrin {

// The ports of the last local-ports connection are kept in "local-ports.json"
// in the storage directory, so that the user's programs find the proxies
// where they were the last time. Losing them costs nothing but fresh ports,
// so nothing about this file is ever a failure the user sees.

// The largest file that is read at all.
inline constexpr qsizetype localPortsFileLimit = 1024;

// The remembered ports; none when there is no storage directory or file, or
// the file cannot be read, is larger than `localPortsFileLimit`, or is not
// exactly a version 1 object with two valid ports (see LocalProxyPorts).
// Never fails.
QCoro::Task<std::optional<LocalProxyPorts>> loadLocalProxyPorts();

// Replaces the file so that a reader sees either the old or the whole new
// ports. Fails with StorageFailure.
QCoro::Task<void> writeLocalProxyPorts(LocalProxyPorts ports);

} // namespace tavrin
