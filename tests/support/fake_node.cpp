/*
 * Plays a node's side of the handshake on the event loop: an accepted socket waits for one full
 * line, is answered after the configured delay, and on success gets an upstream socket and a
 * relay. Each fault setting is read when its step runs, so changing one also affects connections
 * that have not reached that step yet.
 */
#include "fake_node.h"

#include <socket_relay.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace tavrin::test {

FakeNode::FakeNode(int index, QString key, const QHostAddress &listenAddress, QObject *parent)
    : QObject(parent), m_index(index), m_key(std::move(key)), m_listener(std::make_unique<QTcpServer>(this))
{
    // The listener is a child, so that it follows this node to another thread.
    connect(m_listener.get(), &QTcpServer::pendingConnectionAvailable, this, &FakeNode::accept);
    // Port 0 lets the system pick a free port, which port() then reports.
    if (!m_listener->listen(listenAddress, 0))
        throw std::runtime_error("FakeNode: cannot listen on " + listenAddress.toString().toStdString() + ": "
                                 + m_listener->errorString().toStdString());
}

// Defined here because the header only forward-declares QTcpServer, and the unique_ptr needs the
// complete type to delete it.
FakeNode::~FakeNode() = default;

quint16 FakeNode::port() const
{
    return m_listener->serverPort();
}

QString FakeNode::exitAddress() const
{
    return QStringLiteral("127.0.0.%1").arg(10 + m_index);
}

void FakeNode::mapHost(const QString &host, quint16 port)
{
    m_hosts.insert(host.toLower(), port);
}

void FakeNode::accept()
{
    while (QTcpSocket *client = m_listener->nextPendingConnection()) {
        ++m_connections;
        client->setParent(this);
        // Connected before the refusal check, so that a socket aborted there is deleted too.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        if (m_refusing) {
            client->abort();
            continue;
        }
        connect(client, &QTcpSocket::readyRead, client, [this, client] { readHandshake(client); });
        // The line may have arrived before readyRead was connected, and no further signal would
        // announce it.
        readHandshake(client);
    }
}

void FakeNode::readHandshake(QTcpSocket *client)
{
    if (!client->canReadLine())
        return;
    // One line is the whole handshake. Later bytes stay in the socket's buffer instead of being
    // read as a second request.
    disconnect(client, &QTcpSocket::readyRead, client, nullptr);
    const QByteArray line = client->readLine();
    // The client can disconnect and be deleted during the delay; the QPointer then turns null and
    // no answer is sent.
    const QPointer<QTcpSocket> alive(client);
    QTimer::singleShot(m_answerDelay, this, [this, alive, line] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            answer(alive, line);
    });
}

void FakeNode::answer(QTcpSocket *client, const QByteArray &line)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    bool portOk = false;
    // Anything but three parts leaves portOk false, as does a port such as 70000 that does not fit
    // 16 bits.
    const quint16 port = parts.size() == 3 ? parts[2].toUShort(&portOk) : 0;
    if (m_rejectingKey || !portOk || parts[0] != m_key.toUtf8()) {
        client->write("NO\n");
        client->disconnectFromHost();
        return;
    }
    const QString host = QString::fromUtf8(parts[1]);
    m_destinations.append(host + QLatin1Char(' ') + QString::number(port));
    openTunnel(client, host, port);
}

// Leaves from this node's own loopback address (Linux accepts any
// 127.0.0.0/8 address without configuring it) so that destinations can tell
// the nodes apart.
void FakeNode::openTunnel(QTcpSocket *client, const QString &host, quint16 port)
{
    // As a child of the client, the upstream socket goes away with it if the connection never
    // completes.
    auto *upstream = new QTcpSocket(client);
    if (!upstream->bind(QHostAddress(exitAddress()), 0)) {
        client->disconnectFromHost();
        return;
    }
    connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
    connect(upstream, &QTcpSocket::connected, client, [this, client, upstream] {
        // Once both ends are up, an upstream error must no longer close the client directly, nor a
        // client disconnect delete it and its upstream child while the relay uses them.
        disconnect(upstream, nullptr, client, nullptr);
        disconnect(client, &QTcpSocket::disconnected, client, nullptr);
        client->write("OK\n");
        auto *relay = new SocketRelay(client, upstream, {}, this);
        if (m_byteLimit)
            relay->limitBytes(*m_byteLimit);
        relay->start();
    });
    const auto mapped = m_hosts.find(host.toLower());
    if (mapped != m_hosts.end())
        upstream->connectToHost(QHostAddress::LocalHost, *mapped);
    else
        upstream->connectToHost(host, port);
}

} // namespace tavrin::test
