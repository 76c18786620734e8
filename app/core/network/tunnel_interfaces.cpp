/*
 * Lists the names of interfaces that hold a routable address and tells by name whether one belongs
 * to a tunnel. The two functions share no state; a caller can feed the names from one into the
 * other.
 */
#include "tunnel_interfaces.h"

#include <platform/adapter_control.h>

#include <QNetworkInterface>
#include <QRegularExpression>

namespace tavrin {

namespace {

bool holdsRoutableAddress(const QNetworkInterface &adapter)
{
    const QList<QNetworkAddressEntry> entries = adapter.addressEntries();
    return std::any_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry &entry) {
        const QHostAddress &address = entry.ip();
        return !address.isLoopback() && !address.isLinkLocal();
    });
}

} // namespace

bool isTunnelInterfaceName(const QString &name)
{
    // The word boundaries let "my-tun3" match, since a hyphen ends a word, but not "tun_1", since
    // an underscore does not.
    static const QRegularExpression pattern(
        QStringLiteral(
            "\\b(tun\\d*|tap\\d*|wintun|wireguard|tailscale|xray|sing-box|mihomo|clash|zerotier|openvpn)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QStringList addressedInterfaceNames()
{
    QStringList names;
    for (const QNetworkInterface &adapter : QNetworkInterface::allInterfaces()) {
        // An interface without addresses is skipped too, as no entry can satisfy the test.
        if (!holdsRoutableAddress(adapter))
            continue;
        names << adapter.humanReadableName();
        for (const std::u16string &alternative : platform::alternativeAdapterNames(adapter.index()))
            names << QString::fromStdU16String(alternative);
    }
    return names;
}

} // namespace tavrin
