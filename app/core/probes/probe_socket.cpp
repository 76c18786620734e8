/*
 * Turns QSslSocket signals into waits for coroutines. Signal handlers only record what happened in
 * flags and call wake, which resolves the pending event later from the event loop; waitUntil then
 * checks the flags again. The caller connects first, then starts TLS, then reads and writes. There
 * is room for one pending event, so only one wait may run at a time.
 */
#include "probe_socket.h"

#include <support/http_client.h>

#include <QNetworkProxy>
#include <QSslSocket>

namespace tavrin {

namespace {

const QString canceledText = QStringLiteral("Latency probe canceled");

bool isTlsError(int error)
{
    switch (QAbstractSocket::SocketError(error)) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return true;
    default:
        return false;
    }
}

} // namespace

ProbeSocket::ProbeSocket() : m_socket(std::make_unique<QSslSocket>())
{
    // The SOCKS5 port is the only hop; no application or system proxy applies.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    watchSignals();
}

// Signals are cut first, so closing the socket cannot run a handler on a half-destroyed object.
ProbeSocket::~ProbeSocket()
{
    m_socket->disconnect();
    m_socket->abort();
}

void ProbeSocket::watchSignals()
{
    QSslSocket *socket = m_socket.get();
    QObject::connect(socket, &QSslSocket::connected, &m_context, [this] {
        m_connected = true;
        wake();
    });
    QObject::connect(socket, &QSslSocket::encrypted, &m_context, [this] {
        m_encrypted = true;
        wake();
    });
    QObject::connect(socket, &QSslSocket::readyRead, &m_context, [this] { wake(); });
    QObject::connect(socket, &QSslSocket::disconnected, &m_context, [this] {
        m_ended = true;
        wake();
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, &m_context, [this](QAbstractSocket::SocketError error) {
        // The peer's close is the end of the stream, not a failure of it.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            m_ended = true;
        } else if (!m_error) {
            // Only the first error is kept; it is the one that later waits report.
            m_error = int(error);
            m_errorText = m_socket->errorString();
        }
        wake();
    });
}

void ProbeSocket::wake()
{
    // Queued on purpose: the resumed coroutine may destroy this object, which must not happen
    // while the socket is still emitting a signal.
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            // The event is taken out of the member before it is resolved, because the waiter may
            // store a new one or drop this object while it resumes. Wake-ups that find no event do
            // nothing.
            if (m_event)
                std::exchange(m_event, std::nullopt)->resolve();
        },
        Qt::QueuedConnection);
}

void ProbeSocket::throwIfBroken() const
{
    if (m_aborted)
        throw HttpTransportError(HttpTransportError::Kind::closed, canceledText);
    if (m_error) {
        const auto kind = isTlsError(*m_error) ? HttpTransportError::Kind::tls : HttpTransportError::Kind::socket;
        throw HttpTransportError(kind, m_errorText);
    }
}

// Failures are tested before the condition, so a broken socket throws even if the condition
// already holds. A wake-up only means that something changed; the loop goes back to waiting until
// the condition is true.
QCoro::Task<void> ProbeSocket::waitUntil(std::function<bool()> condition)
{
    while (true) {
        throwIfBroken();
        if (condition())
            co_return;
        Completion<void> next;
        m_event = next;
        co_await next.wait();
    }
}

QCoro::Task<void> ProbeSocket::connectTo(QHostAddress address, quint16 port)
{
    m_socket->connectToHost(address, port);
    co_await waitUntil([this] {
        // A peer that closes before the connection stands would otherwise leave this wait without
        // an end, as the close alone is not recorded as an error.
        if (m_ended && !m_connected)
            throw HttpTransportError(HttpTransportError::Kind::socket, QStringLiteral("Connection closed"));
        return m_connected;
    });
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

QCoro::Task<void> ProbeSocket::startTls(QString peerName)
{
    // The connection was opened to a bare address, so the name the certificate must carry has to
    // be set before the handshake starts.
    m_socket->setPeerVerifyName(peerName);
    m_socket->startClientEncryption();
    co_await waitUntil([this] {
        if (m_ended && !m_encrypted)
            throw HttpTransportError(HttpTransportError::Kind::tls,
                                     QStringLiteral("Connection terminated during handshake"));
        return m_encrypted;
    });
}

void ProbeSocket::write(const QByteArray &bytes)
{
    m_socket->write(bytes);
}

QCoro::Task<std::optional<QByteArray>> ProbeSocket::read()
{
    co_await waitUntil([this] { return m_socket->bytesAvailable() > 0 || m_ended; });
    // Buffered bytes come before the end of the stream: data that arrived just ahead of the close
    // is returned first, and the next read gives none.
    if (m_socket->bytesAvailable() > 0)
        co_return m_socket->readAll();
    co_return std::nullopt;
}

void ProbeSocket::abort()
{
    if (m_aborted)
        return;
    // Set before the socket closes, so waiters see the cancellation ahead of any socket error; the
    // wake-up below reaches a wait already pending.
    m_aborted = true;
    m_socket->abort();
    wake();
}

bool ProbeSocket::isOpen() const
{
    // m_connected is never reset, so the later flags and the socket's current state must be
    // checked as well.
    return m_connected && !m_ended && !m_aborted && !m_error && m_socket->state() == QAbstractSocket::ConnectedState;
}

} // namespace tavrin
