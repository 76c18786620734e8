#include "tunnel_exchange.h"

#include "socks_handshake.h"

#include <support/await_guard.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

constexpr auto tunnelOpenLimit = 4s;
constexpr qsizetype longestHead = 64 * 1024;

[[noreturn]] void failMalformed(const char *text)
{
    throw HttpTransportError(HttpTransportError::Kind::malformed, QString::fromLatin1(text));
}

bool asksToClose(const QByteArray &connectionHeader)
{
    return connectionHeader.trimmed().compare("close", Qt::CaseInsensitive) == 0;
}

int parseStatusLine(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    bool ok = false;
    const int status = parts.value(1).size() == 3 ? parts[1].toInt(&ok) : 0;
    if (!line.startsWith("HTTP/1.") || !ok || status < 100)
        failMalformed("invalid status line");
    return status;
}

} // namespace

void TunnelPool::close()
{
    closed = true;
    idle.reset();
    const auto inFlight = live;
    for (TunnelExchange *exchange : inFlight)
        exchange->abort();
}

TunnelExchange::TunnelExchange(std::shared_ptr<TunnelPool> pool, HttpRequest request)
    : m_pool(std::move(pool)), m_request(std::move(request))
{
    m_pool->live.insert(this);
}

TunnelExchange::~TunnelExchange()
{
    m_pool->live.erase(this);
    if (reusable())
        m_pool->idle = std::move(m_socket);
}

bool TunnelExchange::reusable() const
{
    bool closeAsked = false;
    for (const auto &[name, value] : m_request.headers)
        closeAsked = closeAsked || (name == "connection" && asksToClose(value));
    return m_socket && m_bodyDone && m_spare && m_buffer.isEmpty() && !closeAsked
        && !asksToClose(m_headers.value("connection")) && m_socket->isOpen() && !m_pool->closed;
}

void TunnelExchange::abort()
{
    m_aborted = true;
    if (m_socket)
        m_socket->abort();
}

// A limit that passes aborts the tunnel; the wait then fails as a time-out.
Subscription TunnelExchange::armLimit(Milliseconds limit, HttpStage stage)
{
    return m_pool->clock.singleShot(limit, [this, stage] {
        if (!m_limitReached)
            m_limitReached = stage;
        if (m_socket)
            m_socket->abort();
    });
}

QCoro::Task<void> TunnelExchange::waitForHead(Milliseconds limit)
{
    auto timer = armLimit(limit, HttpStage::head);
    auto outcome = co_await settle(sendAndReadHead());
    timer.release();
    if (!outcome.ok() && m_limitReached)
        throw HttpTimeout(*m_limitReached);
    outcome.rethrow();
}

QCoro::Task<std::optional<QByteArray>> TunnelExchange::nextChunk(Milliseconds limit)
{
    auto timer = armLimit(limit, HttpStage::body);
    auto outcome = co_await settle(readBody());
    timer.release();
    if (!outcome.ok() && m_limitReached)
        throw HttpTimeout(*m_limitReached);
    outcome.rethrow();
    co_return std::move(outcome.value());
}

QCoro::Task<void> TunnelExchange::sendAndReadHead()
{
    co_await acquireTunnel();
    m_socket->write(requestBytes());
    co_await readHead();
}

QCoro::Task<void> TunnelExchange::acquireTunnel()
{
    if (m_aborted)
        throw HttpTransportError(HttpTransportError::Kind::closed, QStringLiteral("Latency probe canceled"));
    if (m_pool->idle && m_pool->idle->isOpen()) {
        m_socket = std::move(m_pool->idle);
        co_return;
    }
    m_pool->idle.reset();
    m_socket = std::make_unique<ProbeSocket>();
    auto timer = armLimit(tunnelOpenLimit, HttpStage::open);
    co_await m_socket->connectTo(m_pool->proxyAddress, m_pool->proxyPort);
    co_await socksConnect(*m_socket, m_pool->host, 443);
    co_await m_socket->startTls(QString::fromLatin1(m_pool->host));
}

QByteArray TunnelExchange::requestBytes() const
{
    QByteArray bytes = "GET " + m_request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\n";
    bytes += "host: " + m_pool->host + "\r\n";
    for (const auto &[name, value] : m_request.headers)
        bytes += name + ": " + value + "\r\n";
    return bytes + "\r\n";
}

QCoro::Task<void> TunnelExchange::readHead()
{
    while (true) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            parseHead(head);
            // An interim 1xx answer comes before the real one.
            if (m_status >= 200)
                co_return;
            continue;
        }
        if (m_buffer.size() > longestHead)
            failMalformed("response head too long");
        const auto chunk = co_await m_socket->read();
        if (!chunk)
            failMalformed("response ended early");
        m_buffer += *chunk;
    }
}

void TunnelExchange::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    m_status = parseStatusLine(lines.first().trimmed());
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            failMalformed("invalid header line");
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        m_headers[name] = m_headers.contains(name) ? m_headers[name] + ", " + value : value;
    }
    // The one host this client reaches answers with an empty or sized body;
    // a chunked one is not what it sends.
    if (m_headers.contains("transfer-encoding"))
        failMalformed("unexpected transfer coding");
    m_remaining.reset();
    if (m_headers.contains("content-length")) {
        bool ok = false;
        const qint64 length = m_headers.value("content-length").toLongLong(&ok);
        if (!ok || length < 0)
            failMalformed("invalid content length");
        m_remaining = length;
    }
}

QCoro::Task<std::optional<QByteArray>> TunnelExchange::readBody()
{
    if (m_bodyDone)
        co_return std::nullopt;
    if (m_remaining && *m_remaining == 0) {
        m_bodyDone = true;
        co_return std::nullopt;
    }
    if (m_buffer.isEmpty()) {
        const auto chunk = co_await m_socket->read();
        if (!chunk && m_remaining)
            failMalformed("response ended early");
        if (!chunk) {
            m_bodyDone = true;
            m_spare = false;
            co_return std::nullopt;
        }
        m_buffer = *chunk;
    }
    const qsizetype take = m_remaining ? qsizetype(std::min<qint64>(*m_remaining, m_buffer.size())) : m_buffer.size();
    QByteArray piece = m_buffer.left(take);
    m_buffer.remove(0, take);
    if (m_remaining)
        *m_remaining -= take;
    co_return piece;
}

} // namespace tavrin
