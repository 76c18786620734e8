#include "test_https_server.h"

#include "test_ca.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>
#include <stdexcept>
#include <string>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace tavrin::test {
namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// A parsed head, kept by the connection until the announced number of body bytes has arrived.
struct RequestHead {
    RecordedRequest request;
    qint64 contentLength = 0;
};

bool parseRequestLine(const QByteArray &line, RecordedRequest &request)
{
    const QList<QByteArray> parts = line.split(' ');
    // Exactly three parts are required, so a doubled space, which yields an empty fourth part, is
    // rejected.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
        return false;
    request.method = parts[0];
    request.path = parts[1];
    return true;
}

bool parseHeaderLine(const QByteArray &line, QMap<QByteArray, QByteArray> &headers)
{
    const qsizetype colon = line.indexOf(':');
    // Rejects a line without a colon (-1) and one with an empty name (0).
    if (colon <= 0)
        return false;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    // Names are lower-cased first, so "X-A: 1" followed by "x-a: 2" ends up as one entry "x-a"
    // with the value "1, 2".
    auto existing = headers.find(name);
    if (existing == headers.end())
        headers.insert(name, value);
    else
        *existing += ", " + value;
    return true;
}

// Request bodies are only ever framed by Content-Length here: the client
// under test never streams an upload of unknown size.
std::optional<RequestHead> parseRequestHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    RequestHead result;
    // Lines are split at '\n' alone, so the '\r' is still attached: it is chopped off here, and
    // trimmed() removes it from the header lines below.
    if (!parseRequestLine(lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0), result.request))
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!parseHeaderLine(lines[i].trimmed(), result.request.headers))
            return std::nullopt;
    }
    if (result.request.headers.contains("transfer-encoding"))
        return std::nullopt;
    bool ok = true;
    // Two content-length headers arrive here joined, for instance as "5, 5", which is not a
    // number, so ok turns false and the head is rejected.
    if (result.request.headers.contains("content-length"))
        result.contentLength = result.request.headers.value("content-length").toLongLong(&ok);
    if (!ok || result.contentLength < 0)
        return std::nullopt;
    return result;
}

// The first match wins. An absent header gives nullopt, which callers can tell from a header with
// an empty value.
std::optional<QByteArray> headerValue(const ScriptedResponse &response, QByteArrayView name)
{
    for (const auto &[key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<QByteArray> bodyPieces(const ScriptedResponse &response)
{
    // The list is never empty: without chunks it holds the body as its one piece, even when that
    // body has no bytes.
    return response.chunks.isEmpty() ? QList<QByteArray>{response.body} : response.chunks;
}

qint64 totalSize(const QList<QByteArray> &pieces)
{
    qint64 total = 0;
    for (const QByteArray &piece : pieces)
        total += piece.size();
    return total;
}

QByteArray responseHead(const ScriptedResponse &response, bool closeAfter)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // A scripted content-length goes out unchanged even when it differs from the body, so a test
    // can announce more bytes than it sends.
    if (!headerValue(response, "content-length"))
        head += "content-length: " + QByteArray::number(totalSize(bodyPieces(response))) + "\r\n";
    if (!headerValue(response, "connection"))
        head += closeAfter ? "connection: close\r\n" : "connection: keep-alive\r\n";
    return head + "\r\n";
}

bool asksToClose(const std::optional<QByteArray> &connectionHeader)
{
    // Only a value that is "close" as a whole counts, in any letter case; a list such as "close,
    // te" does not.
    return connectionHeader && connectionHeader->trimmed().compare("close", Qt::CaseInsensitive) == 0;
}

std::unique_ptr<QTcpServer> makeListener(TestHttpsServer::Tls tls)
{
    if (tls == TestHttpsServer::Tls::off)
        return std::make_unique<QTcpServer>();
    const TestCertificateAuthority &authority = TestCertificateAuthority::instance();
    return makeTlsListener({authority.serverCertificate, authority.serverKey});
}

} // namespace

// One accepted socket: reads requests one at a time and plays the scripted
// response for each before reading the next, as an HTTP/1.1 server without
// pipelining would.
class TestHttpsServer::Connection : public QObject {
public:
    Connection(TestHttpsServer *server, QTcpSocket *socket);

    // Drops the socket at once; the server then forgets this connection.
    void abort();

private:
    void readRequests();
    bool takeHead();
    void dispatch(RecordedRequest request);
    void sendResponse();
    void sendPieces();
    void finishResponse();
    void closeAfterFlush();
    void after(std::chrono::milliseconds delay, void (Connection::*step)());

    TestHttpsServer *m_server;
    QTcpSocket *m_socket;
    // Bytes received but not yet consumed: part of a head or body, or requests sent ahead while an
    // answer is still being played.
    QByteArray m_buffer;
    // Set between parsing a head and receiving the whole of its body, so the head is not parsed
    // again at each readyRead.
    std::optional<RequestHead> m_head;
    bool m_busy = false; // a response is being played, or the request hangs
    // Set once the socket is finished. The object lives on until its deferred deletion, so queued
    // calls, timers and hold callbacks check this flag.
    bool m_closed = false;

    ScriptedResponse m_response;
    bool m_closeAfter = false;
    QList<QByteArray> m_pieces;
    qsizetype m_nextPiece = 0;
    qint64 m_bodyBudget = -1; // body bytes still allowed before a scripted drop
};

TestHttpsServer::Connection::Connection(TestHttpsServer *server, QTcpSocket *socket)
    : QObject(server), m_server(server), m_socket(socket)
{
    // Takes the socket over from the listener, so that it is destroyed together with this
    // connection.
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readRequests);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closed = true;
        m_server->release(this);
    });
    // The client may have written its request before this socket was handed
    // over, in which case no further readyRead would come for it.
    QMetaObject::invokeMethod(this, &Connection::readRequests, Qt::QueuedConnection);
}

void TestHttpsServer::Connection::abort()
{
    m_closed = true;
    // Detaching the signals first keeps the abort below from emitting disconnected into this
    // object; release is then called directly.
    m_socket->disconnect(this);
    m_socket->abort();
    m_server->release(this);
}

void TestHttpsServer::Connection::readRequests()
{
    if (m_closed)
        return;
    m_buffer += m_socket->readAll();
    // One read may carry several requests. The loop goes on only if dispatch has already finished
    // its answer; a delayed, held or hanging one leaves m_busy set and ends it.
    while (!m_busy && !m_closed) {
        if (!m_head && !takeHead())
            return;
        // With a content-length of 10 and 4 bytes buffered, this waits for the next readyRead and
        // keeps m_head.
        if (m_buffer.size() < m_head->contentLength)
            return;
        RecordedRequest request = std::move(m_head->request);
        // A copy of its own: left() of the whole buffer would share it, and
        // every record would keep a connection's read buffer alive.
        request.body = QByteArray(m_buffer.constData(), m_head->contentLength);
        request.peerAddress = m_socket->peerAddress().toString();
        // Whatever follows the body stays in the buffer as the start of the next request.
        m_buffer.remove(0, m_head->contentLength);
        m_head.reset();
        dispatch(std::move(request));
    }
}

bool TestHttpsServer::Connection::takeHead()
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    m_head = parseRequestHead(m_buffer.left(end));
    // Removes the head and the four bytes of the blank-line separator, so the buffer now starts
    // with the body.
    m_buffer.remove(0, end + 4);
    if (!m_head) {
        qWarning("TestHttpsServer: malformed request head, closing the connection");
        abort();
    }
    return m_head.has_value();
}

void TestHttpsServer::Connection::dispatch(RecordedRequest request)
{
    // Set before the server is called: a test's slot for requestReceived may run an event loop,
    // and a readyRead arriving there must not start a second request.
    m_busy = true;
    const bool clientAsksToClose = asksToClose(request.headers.value("connection"));
    const QPointer<Connection> alive(this);
    ScriptedResponse response = m_server->receive(std::move(request));
    // A test reacting to requestReceived may have closed this connection.
    if (!alive || m_closed || response.hang)
        return;
    m_response = std::move(response);
    m_closeAfter = clientAsksToClose || asksToClose(headerValue(m_response, "connection"));
    if (m_response.hold) {
        // The head delay starts when the test calls the function it was given, not when the
        // request arrived.
        m_response.hold([self = QPointer<Connection>(this)] {
            if (self && !self->m_closed)
                self->after(self->m_response.headDelay, &Connection::sendResponse);
        });
        return;
    }
    after(m_response.headDelay, &Connection::sendResponse);
}

void TestHttpsServer::Connection::sendResponse()
{
    // The script's options are tried in a fixed order: dropping without an answer wins over raw
    // bytes, and raw bytes win over a generated response.
    if (m_response.dropBeforeHead)
        return closeAfterFlush();
    if (!m_response.raw.isEmpty()) {
        m_socket->write(m_response.raw);
        // m_busy stays set here, so the connection remains silent until one side closes it.
        if (m_response.holdOpen)
            return;
        return closeAfterFlush();
    }
    m_socket->write(responseHead(m_response, m_closeAfter));
    m_pieces = bodyPieces(m_response);
    m_nextPiece = 0;
    // Works on a copy because sendPieces counts it down, while finishResponse still needs the
    // scripted value.
    m_bodyBudget = m_response.dropAfterBodyBytes;
    sendPieces();
}

// Pieces are written whole (no concatenation), so a body of many MiB costs
// one copy into the socket's buffer.
void TestHttpsServer::Connection::sendPieces()
{
    // The position is kept in a member, so a timer can call this method again and it continues
    // with the next piece.
    while (m_nextPiece < m_pieces.size()) {
        const QByteArray &piece = m_pieces[m_nextPiece++];
        // With a budget of 5 and pieces of 3 and 4 bytes, the first goes out whole and leaves 2,
        // then two bytes of the second are written and the connection closes. A budget of 0 closes
        // right after the head.
        if (m_bodyBudget >= 0 && piece.size() >= m_bodyBudget) {
            m_socket->write(piece.first(m_bodyBudget));
            return closeAfterFlush();
        }
        if (m_bodyBudget >= 0)
            m_bodyBudget -= piece.size();
        if (!piece.isEmpty())
            m_socket->write(piece);
        // The delay applies only between pieces; after the last one the response finishes at once.
        if (m_response.chunkDelay.count() > 0 && m_nextPiece < m_pieces.size())
            return after(m_response.chunkDelay, &Connection::sendPieces);
    }
    finishResponse();
}

void TestHttpsServer::Connection::finishResponse()
{
    // Reaching this point with a drop limit means the body was shorter than the limit; the
    // connection is closed all the same.
    if (m_closeAfter || m_response.dropAfterBodyBytes >= 0)
        return closeAfterFlush();
    m_response = {};
    m_pieces.clear();
    m_busy = false;
    // Queued, so a pipelined request never nests inside this response's stack.
    QMetaObject::invokeMethod(this, &Connection::readRequests, Qt::QueuedConnection);
}

void TestHttpsServer::Connection::closeAfterFlush()
{
    // On the reset path the signals are detached first, so disconnected never reaches this object
    // and release has to be called here.
    if (m_response.resetOnDrop) {
        m_closed = true;
        m_socket->disconnect(this);
        resetConnection(*m_socket);
        return m_server->release(this);
    }
    // disconnectFromHost writes out what is buffered first, then emits
    // disconnected, which releases this connection.
    m_socket->disconnectFromHost();
}

void TestHttpsServer::Connection::after(std::chrono::milliseconds delay, void (Connection::*step)())
{
    // Without a delay the step runs immediately, inside the caller's stack. Otherwise the timer is
    // bound to this object and cannot fire after its deletion, and the m_closed check covers the
    // time between closing and deletion.
    if (delay.count() <= 0)
        return (this->*step)();
    QTimer::singleShot(delay, this, [this, step] {
        if (!m_closed)
            (this->*step)();
    });
}

void resetConnection(QTcpSocket &socket)
{
    socket.flush();
    // A zero linger time makes closing the socket send a reset.
    const linger abortive{1, 0};
#ifdef Q_OS_WIN
    setsockopt(static_cast<SOCKET>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER,
               reinterpret_cast<const char *>(&abortive), sizeof abortive);
#else
    setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
#endif
    socket.abort();
}

ScriptedResponse ScriptedResponse::json(int status, QByteArray body)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = {{"content-type", "application/json"}};
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::silent()
{
    ScriptedResponse response;
    response.hang = true;
    return response;
}

ScriptedResponse ScriptedResponse::redirect(int status, QByteArray location)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = {{"location", std::move(location)}};
    return response;
}

TestHttpsServer::TestHttpsServer(const ServerIdentity &identity, QObject *parent)
    : TestHttpsServer(makeTlsListener(identity), Tls::on, parent)
{
}

TestHttpsServer::TestHttpsServer(Tls tls, QObject *parent) : TestHttpsServer(makeListener(tls), tls, parent)
{
}

TestHttpsServer::TestHttpsServer(std::unique_ptr<QTcpServer> listener, Tls tls, QObject *parent)
    : QObject(parent), m_tls(tls), m_listener(std::move(listener))
{
    // A child, so that it follows this server to another thread.
    m_listener->setParent(this);
    // pendingConnectionAvailable, unlike newConnection, waits for the TLS
    // handshake to finish on a QSslServer.
    connect(m_listener.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::acceptPending);
    if (!m_listener->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("TestHttpsServer: cannot listen on 127.0.0.1: "
                                 + m_listener->errorString().toStdString());
}

void TestHttpsServer::listenOn(quint16 port)
{
    // The old port is given up before the new one is tried, so after a failure the server listens
    // on neither. Connections already accepted stay open.
    m_listener->close();
    if (!m_listener->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("TestHttpsServer: cannot listen on 127.0.0.1:" + std::to_string(port) + ": "
                                 + m_listener->errorString().toStdString());
}

TestHttpsServer::~TestHttpsServer()
{
    // Stops new connections first, then aborts the existing ones while m_connections still exists.
    // The Connection children may be destroyed only later, by the QObject base, when this class's
    // members are already gone.
    m_listener->close();
    closeAllConnections();
}

void TestHttpsServer::enqueue(ScriptedResponse response)
{
    m_queue.append(std::move(response));
}

void TestHttpsServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

quint16 TestHttpsServer::port() const
{
    return m_listener->serverPort();
}

QString TestHttpsServer::origin() const
{
    const QString scheme = m_tls == Tls::on ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port());
}

QList<RecordedRequest> TestHttpsServer::requests() const
{
    return m_requests;
}

int TestHttpsServer::requestCount() const
{
    return static_cast<int>(m_requests.size());
}

int TestHttpsServer::connectionCount() const
{
    return m_accepted;
}

int TestHttpsServer::openConnectionCount() const
{
    return static_cast<int>(m_connections.size());
}

void TestHttpsServer::closeAllConnections()
{
    // Iterates over a copy because each abort removes its connection from m_connections through
    // release.
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections)
        connection->abort();
}

void TestHttpsServer::acceptPending()
{
    // Takes all waiting sockets at once instead of relying on one signal for each.
    while (m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        m_connections.append(new Connection(this, socket));
        ++m_accepted;
    }
}

ScriptedResponse TestHttpsServer::receive(RecordedRequest request)
{
    // Recorded before the answer is chosen, so a handler already finds the request in requests(),
    // and the index in the signal is valid (0 for the first request).
    m_requests.append(std::move(request));
    const int index = requestCount() - 1;
    // Chosen before the signal goes out, so a response enqueued in a slot for requestReceived
    // serves a later request, not this one.
    ScriptedResponse response = answer(m_requests[index]);
    emit requestReceived(index);
    return response;
}

ScriptedResponse TestHttpsServer::answer(const RecordedRequest &request)
{
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_handler)
        return m_handler(request);
    ScriptedResponse notFound;
    notFound.status = 404;
    return notFound;
}

void TestHttpsServer::release(Connection *connection)
{
    // removeOne succeeds only the first time, so a repeated release does not schedule a second
    // deletion.
    if (m_connections.removeOne(connection))
        connection->deleteLater();
}

} // namespace tavrin::test
