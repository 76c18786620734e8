#pragma once

#include <support/completion.h>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace tavrin {

// A TCP socket that later switches to TLS, as coroutines see it. Every wait
// resumes from the event loop, never from inside a socket signal, so the
// waiter may drop the socket at once. Failures are HttpTransportError:
// socket, tls, or closed after abort().
class ProbeSocket {
public:
    ProbeSocket();
    ~ProbeSocket();
    ProbeSocket(const ProbeSocket &) = delete;
    ProbeSocket &operator=(const ProbeSocket &) = delete;

    // Opens the TCP connection, with no delay on small writes.
    QCoro::Task<void> connectTo(QHostAddress address, quint16 port);
    // Starts TLS on the open connection and waits for the verified handshake;
    // the certificate must name `peerName`.
    QCoro::Task<void> startTls(QString peerName);
    // Queues `bytes` for sending.
    void write(const QByteArray &bytes);
    // The bytes that arrived since the last read, or none once the peer
    // closed and nothing is left.
    QCoro::Task<std::optional<QByteArray>> read();
    // Closes the connection at once; every wait then fails as closed.
    void abort();
    // Connected, not aborted, and not closed by the peer.
    bool isOpen() const;

private:
    void watchSignals();
    void wake();
    QCoro::Task<void> waitUntil(std::function<bool()> condition);
    void throwIfBroken() const;

    std::unique_ptr<QSslSocket> m_socket;
    bool m_connected = false;
    bool m_encrypted = false;
    bool m_ended = false;
    bool m_aborted = false;
    std::optional<int> m_error; // QAbstractSocket::SocketError
    QString m_errorText;
    std::optional<Completion<void>> m_event;
    // Queued wake-ups die with this object.
    QObject m_context;
};

} // namespace tavrin
