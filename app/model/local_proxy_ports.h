#pragma once

#include <QtGlobal>

#include <optional>

namespace tavrin {

// The two loopback ports a local-ports connection offers the user's programs:
// its HTTP proxy and its SOCKS proxy. Both lie in 1024..65535, where any
// program may listen without privileges, and they differ.
class LocalProxyPorts {
public:
    // None unless both ports lie in that range and differ.
    static std::optional<LocalProxyPorts> create(int http, int socks);

    quint16 http() const { return m_http; }
    quint16 socks() const { return m_socks; }

    bool operator==(const LocalProxyPorts &) const = default;

private:
    LocalProxyPorts(quint16 http, quint16 socks) : m_http(http), m_socks(socks) {}

    quint16 m_http;
    quint16 m_socks;
};

} // namespace tavrin
