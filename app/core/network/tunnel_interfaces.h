#pragma once

#include <QString>
#include <QStringList>

namespace tavrin {

// Whether `name` is that of a tunnel adapter (another VPN's, a proxy's, or
// one of the client's own): a whole word tun or tap with an optional number,
// or Wintun, WireGuard, Tailscale, Xray, sing-box, mihomo, Clash, ZeroTier,
// OpenVPN, in any case. "Tunnel" is not one; "tun0" and "TAP-Windows" are.
bool isTunnelInterfaceName(const QString &name);

// Every name of every interface that holds an address other than a
// loopback or link-local one: its alias and any alternative names.
QStringList addressedInterfaceNames();

} // namespace tavrin
