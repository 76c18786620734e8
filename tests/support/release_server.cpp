#include "release_server.h"

#include "signed_release.h"
#include "test_ca.h"
#include "test_https_server.h"

#include <update/release_artifact.h>
#include <update/release_verification.h>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QUrl>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace tavrin::test {
namespace {

constexpr qint64 sliceBytes = 65536;
// Body bytes the server lets wait in a socket's buffers before it stops
// generating more: the back-pressure that keeps a large package small.
constexpr qint64 bufferedLimit = 4 * sliceBytes;
constexpr qsizetype maxHeadBytes = 65536;
// Enough for the two halves of a split download and a check beside them.
constexpr int senderThreads = 4;

// SplitMix64: eight bytes per block, each block computed from its index
// alone, so any slice is generated without the bytes before it.
quint64 block(quint64 seed, quint64 index)
{
    quint64 z = seed + (index + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 410:
        return "Gone";
    case 416:
        return "Range Not Satisfiable";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

std::optional<ServedRequest> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    ServedRequest request{requestLine[0], requestLine[1], {}, {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        QByteArray &value = request.headers[name];
        value += (value.isEmpty() ? "" : ", ") + line.mid(colon + 1).trimmed();
    }
    return request;
}

qint64 decimal(QByteArrayView text, bool &ok)
{
    ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return ok ? text.toLongLong(&ok) : 0;
}

// The first and last byte that "bytes=a-b" or "bytes=a-" asks of a package
// of `size` bytes, a last byte past the end meaning the end; none when the
// range is malformed or starts past the end.
std::optional<std::pair<qint64, qint64>> parseRange(const QByteArray &value, qint64 size)
{
    if (!value.startsWith("bytes="))
        return std::nullopt;
    const QByteArrayView bounds = QByteArrayView(value).sliced(6);
    const qsizetype dash = bounds.indexOf('-');
    bool ok = dash > 0;
    const qint64 first = ok ? decimal(bounds.first(dash), ok) : 0;
    if (!ok || first >= size)
        return std::nullopt;
    const QByteArrayView lastText = bounds.sliced(dash + 1);
    const qint64 last = lastText.isEmpty() ? size - 1 : decimal(lastText, ok);
    if (!ok || last < first)
        return std::nullopt;
    return std::pair{first, std::min(last, size - 1)};
}

// Bytes sent on `socket` that the peer has not acknowledged yet. A reset
// would discard them, and the peer would see less than scripted.
int unacknowledged(const QSslSocket &socket)
{
    int pending = 0;
#ifdef __linux__
    ::ioctl(static_cast<int>(socket.socketDescriptor()), SIOCOUTQ, &pending);
#else
    // Windows tells no sender how much its peer has not acknowledged; the
    // reset goes out once the socket's own buffer is empty.
    Q_UNUSED(socket);
#endif
    return pending;
}

QByteArray contentRange(qint64 first, qint64 last, qint64 size)
{
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size);
}

// How one answer goes out: its head, then `sent` bytes of its body, then
// the connection ends as `ending` says.
struct Answer {
    enum class Ending { close, reset, hold };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray text; // the body, unless it is a package slice
    std::optional<quint64> seed;
    qint64 from = 0;
    qint64 length = 0;
    bool declareLength = true;
    qint64 sent = 0;
    Ending ending = Ending::close;

    static Answer plain(int status, QByteArray body)
    {
        Answer answer;
        answer.status = status;
        answer.headers = {{"content-type", "text/plain"}};
        answer.length = answer.sent = body.size();
        answer.text = std::move(body);
        return answer;
    }

    QByteArray head() const
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        for (const auto &[name, value] : headers)
            head += name + ": " + value + "\r\n";
        if (declareLength)
            head += "content-length: " + QByteArray::number(length) + "\r\n";
        return head + "connection: close\r\n\r\n";
    }

    QByteArray body(qint64 offset, qint64 count) const
    {
        return seed ? packageBytes(*seed, from + offset, count) : text.mid(offset, count);
    }
};

// The answer to a package request of the bytes `first` to `last`, spoilt
// by `fault`.
Answer faulty(Answer answer, const PackageFault &fault, qint64 size, qint64 first, qint64 last)
{
    using Kind = PackageFault::Kind;
    switch (fault.kind) {
    case Kind::ignoreRange:
        answer.status = 200;
        answer.headers.clear();
        answer.from = 0;
        answer.length = answer.sent = size;
        if (fault.bytes > 0) {
            answer.sent = std::min(fault.bytes, size);
            answer.ending = Answer::Ending::close;
        }
        return answer;
    case Kind::wrongContentRange:
        answer.status = 206;
        answer.headers = {{"content-range", contentRange(first + 1, last, size)}};
        return answer;
    case Kind::drop:
    case Kind::reset:
        answer.sent = std::min(fault.bytes, answer.length);
        answer.ending = fault.kind == Kind::reset ? Answer::Ending::reset : Answer::Ending::close;
        return answer;
    case Kind::status:
        return Answer::plain(fault.status, reasonPhrase(fault.status) + '\n');
    case Kind::redirect: {
        Answer moved = Answer::plain(fault.status, {});
        moved.headers = {{"location", fault.location}};
        return moved;
    }
    case Kind::gzip:
        answer.headers.emplaceBack("content-encoding", "gzip");
        return answer;
    case Kind::shortLength:
        answer.length = answer.sent = answer.length - 1;
        return answer;
    case Kind::extraBytes:
        answer.length = answer.sent = answer.length + fault.bytes;
        answer.declareLength = false;
        return answer;
    case Kind::stall:
        answer.sent = 0;
        answer.ending = Answer::Ending::hold;
        return answer;
    }
    return answer;
}

} // namespace

QByteArray packageBytes(quint64 seed, qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    char *out = bytes.data();
    qint64 position = offset;
    const qint64 end = offset + length;
    while (position < end) {
        const quint64 value = block(seed, static_cast<quint64>(position / 8));
        const qint64 skip = position % 8;
        const qint64 count = std::min<qint64>(8 - skip, end - position);
        std::memcpy(out, reinterpret_cast<const char *>(&value) + skip, static_cast<size_t>(count));
        out += count;
        position += count;
    }
    return bytes;
}

QByteArray packageDigest(quint64 seed, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 offset = 0; offset < size; offset += 16 * sliceBytes)
        hash.addData(packageBytes(seed, offset, std::min(16 * sliceBytes, size - offset)));
    return hash.result().toHex();
}

// One accepted socket: reads one request head on the server's thread, moves
// to a sender thread, plays the answer the server chose for it there, a
// slice at a time as the socket's buffers drain, and ends. On the sender
// thread it touches nothing of the server's but its count of connections.
class ReleaseServer::Connection : public QObject {
public:
    Connection(ReleaseServer *server, QSslSocket *socket);
    ~Connection() override;

    // Drops the socket at once; the server then forgets this connection.
    void abort();

private:
    void readHead();
    Answer answerFor(const ServedRequest &request);
    Answer packageAnswer(const Package &package, const QByteArray &range);
    void handOver();
    void pump();
    qint64 buffered() const { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }
    void end();

    ReleaseServer *m_server;
    QSslSocket *m_socket;
    QByteArray m_buffer;
    std::optional<Answer> m_answer;
    qint64 m_written = 0;
    bool m_ended = false;
    bool m_released = false;
    bool m_handedOver = false;
};

ReleaseServer::Connection::Connection(ReleaseServer *server, QSslSocket *socket)
    : QObject(server), m_server(server), m_socket(socket)
{
    m_socket->setParent(this);
    connect(m_socket, &QSslSocket::readyRead, this, &Connection::readHead);
    connect(m_socket, &QSslSocket::bytesWritten, this, &Connection::pump);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &Connection::pump);
    connect(m_socket, &QSslSocket::disconnected, this, &Connection::abort);
    // The request may have arrived with the handshake, before this socket
    // was handed over; no further readyRead would come for it then.
    QMetaObject::invokeMethod(this, &Connection::readHead, Qt::QueuedConnection);
}

ReleaseServer::Connection::~Connection()
{
    m_server->m_open -= 1;
}

void ReleaseServer::Connection::abort()
{
    m_ended = true;
    m_socket->disconnect(this);
    m_socket->abort();
    if (std::exchange(m_released, true))
        return;
    if (!m_handedOver)
        m_server->m_connections.removeOne(this);
    deleteLater();
}

void ReleaseServer::Connection::readHead()
{
    if (m_answer || m_ended)
        return;
    m_buffer += m_socket->readAll();
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0 && m_buffer.size() <= maxHeadBytes)
        return;
    std::optional<ServedRequest> request = headEnd < 0 ? std::nullopt : parseHead(m_buffer.left(headEnd));
    if (!request) {
        qWarning("ReleaseServer: malformed request head, dropping the connection");
        return abort();
    }
    request->at = m_server->m_clock.now();
    m_answer = answerFor(*request);
    m_server->m_requests.append(std::move(*request));
    m_socket->write(m_answer->head());
    // Not from inside the socket's own signal: it still runs on this thread
    // once the signal returns.
    QMetaObject::invokeMethod(this, &Connection::handOver, Qt::QueuedConnection);
}

void ReleaseServer::Connection::handOver()
{
    if (m_ended)
        return;
    QThread *sender = m_server->nextSender();
    m_server->m_connections.removeOne(this);
    m_handedOver = true;
    setParent(nullptr);
    // Still open when its thread ends: it goes with the thread.
    connect(sender, &QThread::finished, this, &QObject::deleteLater);
    // Posted before the move, which takes posted events along: once moved,
    // the sender thread may end and delete the connection at any moment, so
    // this thread must not touch it after moveToThread.
    QMetaObject::invokeMethod(this, &Connection::pump, Qt::QueuedConnection);
    moveToThread(sender);
}

Answer ReleaseServer::Connection::answerFor(const ServedRequest &request)
{
    if (request.path == metadataPath() && !m_server->m_metadata.isEmpty()) {
        Answer metadata = Answer::plain(200, m_server->m_metadata);
        metadata.headers = {{"content-type", "application/json"}};
        return metadata;
    }
    const auto package = m_server->m_packages.constFind(request.path);
    if (package == m_server->m_packages.cend())
        return Answer::plain(404, "Not Found\n");
    return packageAnswer(*package, request.headers.value("range"));
}

Answer ReleaseServer::Connection::packageAnswer(const Package &package, const QByteArray &range)
{
    const bool ranged = !range.isEmpty();
    const auto asked = ranged ? parseRange(range, package.size) : std::pair{qint64{0}, package.size - 1};
    if (!asked) {
        Answer unsatisfiable = Answer::plain(416, "Range Not Satisfiable\n");
        unsatisfiable.headers.emplaceBack("content-range", "bytes */" + QByteArray::number(package.size));
        return unsatisfiable;
    }
    const auto [first, last] = *asked;
    Answer answer;
    answer.status = ranged ? 206 : 200;
    if (ranged)
        answer.headers = {{"content-range", contentRange(first, last, package.size)}};
    answer.seed = package.seed;
    answer.from = first;
    answer.length = answer.sent = last - first + 1;
    const std::optional<PackageFault> fault = m_server->takeFault(first);
    return fault ? faulty(std::move(answer), *fault, package.size, first, last) : answer;
}

void ReleaseServer::Connection::pump()
{
    if (!m_handedOver || m_ended)
        return;
    while (m_written < m_answer->sent && buffered() < bufferedLimit) {
        const qint64 count = std::min(sliceBytes, m_answer->sent - m_written);
        m_socket->write(m_answer->body(m_written, count));
        m_written += count;
    }
    // A reset waits until the bytes before it left the socket's buffers:
    // otherwise the reset would discard them and the client would see less
    // than scripted.
    // pump() runs inside the socket's own signals, where tearing it down
    // would pull its TLS state from under it: the end comes from the loop.
    if (m_written == m_answer->sent && (m_answer->ending != Answer::Ending::reset || buffered() == 0))
        QMetaObject::invokeMethod(this, &Connection::end, Qt::QueuedConnection);
}

void ReleaseServer::Connection::end()
{
    if (m_ended)
        return;
    switch (m_answer->ending) {
    case Answer::Ending::hold:
        return;
    case Answer::Ending::reset:
        if (unacknowledged(*m_socket) > 0) {
            QTimer::singleShot(std::chrono::milliseconds(1), this, &Connection::end);
            return;
        }
        m_ended = true;
        resetConnection(*m_socket);
        return abort();
    case Answer::Ending::close:
        m_ended = true;
        // Writes out what is buffered, then disconnected releases this.
        m_socket->disconnectFromHost();
        return;
    }
}

ReleaseServer::ReleaseServer(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock),
      m_listener(makeTlsListener(
          {TestCertificateAuthority::instance().serverCertificate, TestCertificateAuthority::instance().serverKey}))
{
    // pendingConnectionAvailable, unlike newConnection, waits for the TLS
    // handshake to finish.
    // A child, so that the listener moves along when the server is handed
    // to a thread of its own; the member still deletes it first.
    m_listener->setParent(this);
    connect(m_listener.get(), &QSslServer::pendingConnectionAvailable, this, &ReleaseServer::acceptPending);
    if (!m_listener->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("ReleaseServer: cannot listen on 127.0.0.1: "
                                 + m_listener->errorString().toStdString());
    for (int i = 0; i < senderThreads; ++i) {
        m_senders.push_back(std::make_unique<QThread>());
        m_senders.back()->setObjectName(QStringLiteral("release sender"));
        m_senders.back()->start();
    }
}

ReleaseServer::~ReleaseServer()
{
    m_listener->close();
    // Gone before the members their destructors count on.
    for (Connection *connection : std::exchange(m_connections, {})) {
        connection->abort();
        delete connection;
    }
    // What a sender thread still holds goes with it as it ends.
    for (const std::unique_ptr<QThread> &sender : m_senders) {
        sender->quit();
        sender->wait();
    }
}

quint16 ReleaseServer::port() const
{
    return m_listener->serverPort();
}

QString ReleaseServer::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QByteArray ReleaseServer::metadataPath()
{
    return releaseMetadataPath(QString::fromLatin1(windowsPlatform)).toLatin1();
}

nlohmann::ordered_json ReleaseServer::publish(const PublishedRelease &release)
{
    const QDateTime now = m_clock.now();
    nlohmann::ordered_json payload = releasePayload(origin(), release.version, now);
    payload["size"] = release.size;
    payload["sha256"] = packageDigest(release.seed, release.size).toStdString();
    payload["expires_at"] = release.expiresAt.value_or(now.addDays(7)).toUTC().toString(Qt::ISODate).toStdString();
    m_metadata = signedReleaseMetadata(QByteArray::fromStdString(payload.dump()));
    const QByteArray path = QUrl(QString::fromStdString(payload["url"].get<std::string>())).path().toLatin1();
    m_packages.insert(path, {release.size, release.seed});
    return payload;
}

void ReleaseServer::scriptFault(const PackageFault &fault, int times, std::optional<qint64> onlyFrom)
{
    for (int i = 0; i < times; ++i)
        m_faults.append({fault, onlyFrom});
}

QList<ServedRequest> ReleaseServer::requestsTo(const QByteArray &path) const
{
    QList<ServedRequest> matching;
    for (const ServedRequest &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int ReleaseServer::openConnectionCount() const
{
    return m_open;
}

void ReleaseServer::acceptPending()
{
    while (m_listener->hasPendingConnections()) {
        m_open += 1;
        m_connections.append(new Connection(this, static_cast<QSslSocket *>(m_listener->nextPendingConnection())));
    }
}

QThread *ReleaseServer::nextSender()
{
    QThread *sender = m_senders[m_nextSender].get();
    m_nextSender = (m_nextSender + 1) % m_senders.size();
    return sender;
}

std::optional<PackageFault> ReleaseServer::takeFault(qint64 rangeStart)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        if (!m_faults[i].onlyFrom || *m_faults[i].onlyFrom == rangeStart)
            return m_faults.takeAt(i).fault;
    }
    return std::nullopt;
}

} // namespace tavrin::test
