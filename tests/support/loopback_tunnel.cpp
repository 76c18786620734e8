/*
 * Runs a small proxy on a loopback port, with one session object per accepted connection. The
 * first byte picks the protocol: 5 starts a SOCKS5 greeting and request, anything else is read as
 * an HTTP CONNECT head. Both paths meet in one step that records the destination, looks up its
 * route, answers and dials the routed port. From then on bytes are piped both ways until either
 * side disconnects.
 */
#include "loopback_tunnel.h"

#include <QTcpSocket>

#include <stdexcept>

namespace tavrin::test {

// One client connection: reads its tunnel request, then pipes bytes both
// ways between it and the routed port.
class LoopbackTunnel::Session : public QObject {
public:
    Session(LoopbackTunnel &tunnel, QTcpSocket *client) : QObject(&tunnel), m_tunnel(tunnel), m_client(client)
    {
        // Takes the socket over from the listener, so it is deleted together with this session,
        // which the tunnel owns in turn.
        m_client->setParent(this);
        connect(m_client, &QTcpSocket::readyRead, this, &Session::readClient);
        connect(m_client, &QTcpSocket::disconnected, this, &Session::end);
    }

private:
    enum class Stage { start, socksGreeted, piping, done };

    // Data may arrive in fragments, so each parser leaves the buffer untouched and returns until
    // its message is complete, then removes just the bytes it used.
    void readClient()
    {
        m_buffer += m_client->readAll();
        if (m_stage == Stage::piping)
            return forward();
        if (m_stage == Stage::start && m_buffer.startsWith('\x05'))
            return greetSocks();
        if (m_stage == Stage::socksGreeted)
            return readSocksRequest();
        if (m_stage == Stage::start)
            readConnectRequest();
    }

    void greetSocks()
    {
        // The second byte counts the method bytes that follow: 05 01 00 is complete at 3 bytes.
        // The quint8 cast keeps counts above 127 from turning negative where char is signed.
        if (m_buffer.size() < 2 || m_buffer.size() < 2 + quint8(m_buffer[1]))
            return;
        m_buffer.remove(0, 2 + quint8(m_buffer[1]));
        m_stage = Stage::socksGreeted;
        m_client->write(m_tunnel.socksGreetingReply.value_or(QByteArray("\x05\x00", 2)));
    }

    void readSocksRequest()
    {
        if (m_buffer.size() < 5)
            return;
        // Four header bytes, one length byte, the name and two port bytes: a 6-letter name makes
        // 13 bytes, with the port in bytes 11 and 12, high byte first (01 BB is 443).
        const qsizetype length = 7 + quint8(m_buffer[4]);
        if (m_buffer.size() < length)
            return;
        const QByteArray host = m_buffer.mid(5, quint8(m_buffer[4]));
        const int port = quint8(m_buffer[length - 2]) * 256 + quint8(m_buffer[length - 1]);
        m_buffer.remove(0, length);
        const QByteArray success("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10);
        open(host, port, m_tunnel.socksConnectReply.value_or(success));
    }

    void readConnectRequest()
    {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> requestLine = m_buffer.left(m_buffer.indexOf("\r\n")).split(' ');
        m_buffer.remove(0, headEnd + 4);
        if (m_tunnel.fault == Fault::closeConnect || requestLine.value(0) != "CONNECT")
            return end();
        const QByteArray authority = requestLine.value(1);
        const qsizetype colon = authority.lastIndexOf(':');
        open(authority.left(colon), authority.mid(colon + 1).toInt(), "HTTP/1.1 200 Connection established\r\n\r\n");
    }

    void open(const QByteArray &host, int port, const QByteArray &reply)
    {
        // Recorded before the route lookup, so refused hosts are listed too, with the port the
        // client asked for.
        m_tunnel.destinations.append(host + ':' + QByteArray::number(port));
        if (!m_tunnel.m_routes.contains(host))
            return end();
        // The reply goes out before the upstream connects, and a scripted reply changes only these
        // bytes: the tunnel opens all the same.
        m_client->write(reply);
        m_stage = Stage::piping;
        if (m_tunnel.fault == Fault::stall)
            return;
        m_upstream = new QTcpSocket(this);
        connect(m_upstream, &QTcpSocket::connected, this, &Session::forward);
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { m_client->write(m_upstream->readAll()); });
        connect(m_upstream, &QTcpSocket::disconnected, this, &Session::end);
        m_upstream->connectToHost(QHostAddress::LocalHost, m_tunnel.m_routes.value(host));
    }

    void forward()
    {
        // Bytes that come before the upstream is connected, or during a stall, which has no
        // upstream, stay in m_buffer; the connected signal calls this again to flush them.
        if (!m_upstream || m_upstream->state() != QAbstractSocket::ConnectedState)
            return;
        m_upstream->write(std::exchange(m_buffer, {}));
    }

    void end()
    {
        // Disconnecting either socket below can emit disconnected and lead back here, so the
        // teardown must run once.
        if (m_stage == Stage::done)
            return;
        m_stage = Stage::done;
        m_client->disconnectFromHost();
        if (m_upstream)
            m_upstream->disconnectFromHost();
        deleteLater();
    }

    LoopbackTunnel &m_tunnel;
    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    QByteArray m_buffer;
    Stage m_stage = Stage::start;
};

LoopbackTunnel::LoopbackTunnel()
{
    connect(&m_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            ++m_accepted;
            new Session(*this, client);
        }
    });
    if (!m_listener.listen(QHostAddress::LocalHost))
        throw std::runtime_error("LoopbackTunnel: cannot listen on 127.0.0.1");
}

} // namespace tavrin::test
