/*
 * Shuttles bytes between two sockets until one closes or a byte budget is used up. Incoming data
 * goes from pump, which reads it and trims it to the budget, to carry, which writes it, charges
 * the budget and tells the observer. Both directions draw on the same budget. A limit has to be
 * set before start to cover all traffic, as start already carries what is buffered.
 */
#include "socket_relay.h"

#include <QTcpSocket>

namespace tavrin::test {

SocketRelay::SocketRelay(QTcpSocket *client, QTcpSocket *upstream, Observer observer, QObject *parent)
    : QObject(parent), m_client(client), m_upstream(upstream), m_observer(std::move(observer))
{
    m_client->setParent(this);
    m_upstream->setParent(this);
}

void SocketRelay::start(const QByteArray &earlyClientBytes)
{
    if (!earlyClientBytes.isEmpty() && !m_silent)
        carry(m_upstream, earlyClientBytes, Direction::toUpstream);
    connect(m_client, &QTcpSocket::readyRead, this, [this] { pump(m_client, m_upstream, Direction::toUpstream); });
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] { pump(m_upstream, m_client, Direction::toClient); });
    connect(m_client, &QTcpSocket::disconnected, this, &SocketRelay::sideClosed);
    connect(m_upstream, &QTcpSocket::disconnected, this, &SocketRelay::sideClosed);
    // Either side may have sent bytes before the relay was listening.
    pump(m_client, m_upstream, Direction::toUpstream);
    pump(m_upstream, m_client, Direction::toClient);
    // A side that closed before the connects above will not emit disconnected again, so the states
    // are checked here.
    if (m_client->state() != QAbstractSocket::ConnectedState || m_upstream->state() != QAbstractSocket::ConnectedState)
        sideClosed();
}

void SocketRelay::limitBytes(qint64 bytes)
{
    m_budget = bytes;
}

void SocketRelay::silence()
{
    m_silent = true;
}

void SocketRelay::close()
{
    m_closing = true;
    m_client->disconnectFromHost();
    m_upstream->disconnectFromHost();
    // disconnectFromHost first sends pending writes, so a side may still be closing here; its
    // disconnected signal then leads through sideClosed back to this check.
    if (m_client->state() == QAbstractSocket::UnconnectedState
        && m_upstream->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

void SocketRelay::pump(QTcpSocket *from, QTcpSocket *to, Direction direction)
{
    // Unread bytes stay in the socket while silent, so the sender's
    // window fills up as it would behind a stalled tunnel.
    if (m_silent || m_closing || from->bytesAvailable() == 0)
        return;
    QByteArray bytes = from->readAll();
    // With 100 bytes left, batches of 60 and 70 carry 60 and then 40; the other 30 are dropped,
    // and carry closes both sides at 0.
    if (m_budget >= 0 && bytes.size() > m_budget)
        bytes.truncate(m_budget);
    carry(to, std::move(bytes), direction);
}

void SocketRelay::carry(QTcpSocket *to, QByteArray bytes, Direction direction)
{
    to->write(bytes);
    if (m_budget >= 0)
        m_budget -= bytes.size();
    if (m_observer)
        m_observer(direction, bytes.size());
    if (m_budget == 0)
        close();
}

void SocketRelay::sideClosed()
{
    if (!m_closing) {
        pump(m_client, m_upstream, Direction::toUpstream);
        pump(m_upstream, m_client, Direction::toClient);
    }
    close();
}

} // namespace tavrin::test
