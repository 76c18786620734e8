#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QTcpSocket;

namespace tavrin::test {

// Carries bytes both ways between a client connection and the connection
// towards its destination, as a proxy or a node does once a tunnel stands.
// When either side closes, the other gets what is left and is closed too;
// the relay then deletes itself along with both sockets.
class SocketRelay : public QObject {
public:
    enum class Direction { toUpstream, toClient };
    // Told of every batch of bytes carried, after it was written.
    using Observer = std::function<void(Direction, qint64 bytes)>;

    // Takes both connected sockets over (they become its children).
    SocketRelay(QTcpSocket *client, QTcpSocket *upstream, Observer observer = {}, QObject *parent = nullptr);

    // Sends bytes the client already wrote (behind a proxy request's head)
    // upstream, counted like any other, and starts carrying.
    void start(const QByteArray &earlyClientBytes = {});
    // Carries at most `bytes` in all, then closes both sides.
    void limitBytes(qint64 bytes);
    // Carries nothing more, in either direction, while both connections stay
    // open: a stalled tunnel as the client sees it.
    void silence();
    // Closes both sides after writing out what was already carried.
    void close();

private:
    void pump(QTcpSocket *from, QTcpSocket *to, Direction direction);
    void carry(QTcpSocket *to, QByteArray bytes, Direction direction);
    void sideClosed();

    QTcpSocket *m_client;
    QTcpSocket *m_upstream;
    Observer m_observer;
    qint64 m_budget = -1; // bytes still allowed; -1 is unlimited
    bool m_silent = false;
    bool m_closing = false;
};

} // namespace tavrin::test
