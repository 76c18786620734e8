#pragma once

#include <support/clock.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tavrin {

// How long a connection may take to send its request head.
inline constexpr Milliseconds pacRequestLimit{1000};
// The most connections held open at once; one more pushes out the oldest.
inline constexpr int pacConnectionLimit = 8;
// The largest request head read; a longer one is answered 404.
inline constexpr qsizetype pacRequestHeadLimit = 8192;

// Serves the one proxy auto-configuration script on the IPv4 loopback
// address while PAC mode is on: every request is sent to the local proxy,
// because the routing policy lives in the core, not in the script. Local
// programs that open connections and send nothing cannot hold more than
// pacConnectionLimit descriptors, nor any of them past pacRequestLimit.
class PacServer : public QObject {
public:
    // Listens on 127.0.0.1, on a port the system picks. Throws CoreFailure
    // when nothing can be bound.
    PacServer(Clock &clock, quint16 proxyPort);
    ~PacServer() override;

    // "http://127.0.0.1:<port>/quorvel.pac"
    QString scriptAddress() const;
    // The script body for the local proxy port.
    static QByteArray script(quint16 proxyPort);
    // Stops listening and drops every open connection.
    void close();

private:
    void acceptLater();
    void acceptOne();
    void answer(QTcpSocket *socket);

    Clock &m_clock;
    quint16 m_proxyPort;
    QTcpServer *m_server;
    std::deque<QPointer<QTcpSocket>> m_open; // oldest first
    bool m_acceptQueued = false;
};

} // namespace tavrin
