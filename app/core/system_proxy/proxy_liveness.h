#pragma once

#include <support/clock.h>

#include <QCoroTask>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <optional>

namespace tavrin {

// Whether nothing accepts TCP connections on address:port.
using RefusalProbe = std::function<QCoro::Task<bool>(QHostAddress address, quint16 port)>;
// Whether this machine has `address` at all.
using AddressPresence = std::function<bool(const QHostAddress &address)>;

inline constexpr Milliseconds refusalProbeLimit{500};
inline constexpr Milliseconds refusalRecheckDelay{120};

// True when a connection to address:port is refused by the socket layer, or
// when the machine lacks the address (no IPv6 loopback), since nothing can
// listen there. A connection, any other error or no answer within
// refusalProbeLimit on `clock` is false.
QCoro::Task<bool> _connectionRefused(Clock &clock, QHostAddress address, quint16 port, AddressPresence present = {});

// _connectionRefused on `clock`, as a probe.
RefusalProbe connectionRefusedProbe(Clock &clock);

// Whether a ProxyServer value names only loopback endpoints that nothing
// listens on: every endpoint refused twice, refusalRecheckDelay apart
// ("localhost" names both loopback addresses). Absent or blank is inactive;
// any entry that is not a loopback endpoint with a port in 1..65535 counts as
// another program's live proxy.
QCoro::Task<bool> windowsManualProxyIsInactive(Clock &clock, std::optional<QString> value, RefusalProbe isRefused);

} // namespace tavrin
