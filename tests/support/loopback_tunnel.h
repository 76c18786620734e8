#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <optional>

namespace tavrin::test {

// A stand-in for the core's local "mixed" inbound on 127.0.0.1: it takes
// HTTP CONNECT and SOCKS5 (no authentication) tunnel requests and forwards
// each to the loopback port its host name is routed to, whatever port was
// asked for. Destroying it closes every connection.
class LoopbackTunnel : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        none,
        closeConnect, // close an HTTP CONNECT request without answering
        stall,        // accept every tunnel, then forward nothing
    };

    LoopbackTunnel();

    quint16 port() const { return m_listener.serverPort(); }
    // Tunnels to `host` go to 127.0.0.1:`port`; unrouted hosts are refused.
    void route(const QByteArray &host, quint16 port) { m_routes.insert(host, port); }

    Fault fault = Fault::none;
    // When set, sent verbatim in place of the SOCKS5 greeting reply (5, 0),
    // or of the CONNECT reply (success with an IPv4 address).
    std::optional<QByteArray> socksGreetingReply;
    std::optional<QByteArray> socksConnectReply;

    int connectionCount() const { return m_accepted; }
    // "host:port" of every tunnel asked for, in order.
    QList<QByteArray> destinations;

private:
    class Session;

    QTcpServer m_listener;
    QHash<QByteArray, quint16> m_routes;
    int m_accepted = 0;
};

} // namespace tavrin::test
