#include "http_client.h"

#include <QNetworkProxy>

namespace tavrin {

namespace {

HttpTransportError::Kind classify(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
        return HttpTransportError::Kind::socket;
    case E::SslHandshakeFailedError:
        return HttpTransportError::Kind::tls;
    case E::RemoteHostClosedError:
    case E::ProtocolFailure:
    case E::ProtocolUnknownError:
    case E::UnknownProxyError:
        return HttpTransportError::Kind::malformed;
    case E::OperationCanceledError:
        return HttpTransportError::Kind::closed;
    default:
        return HttpTransportError::Kind::other;
    }
}

} // namespace

HttpExchange::HttpExchange(Clock &clock, QNetworkReply *reply)
    : m_clock(clock), m_reply(reply), m_context(std::make_unique<QObject>())
{
    const auto onProgress = [this] { progress(); };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] {
        m_sent = true;
        progress();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] {
        m_sent = true;
        m_headReceived = true;
        progress();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, onProgress);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] {
        m_finished = true;
        progress();
    });
}

HttpExchange::~HttpExchange()
{
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

// Network signals arrive deep inside Qt (in the middle of an abort, say).
// The waiting coroutine resumes from the event loop instead, where it may
// freely close clients and drop replies; the context object makes sure a
// dropped exchange is never called back.
void HttpExchange::progress()
{
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            if (m_progress)
                std::exchange(m_progress, std::nullopt)->resolve();
        },
        Qt::QueuedConnection);
}

void HttpExchange::abort()
{
    if (m_reply)
        m_reply->abort();
}

int HttpExchange::status() const
{
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

void HttpExchange::throwIfFailed() const
{
    if (!m_reply)
        throw HttpTransportError(HttpTransportError::Kind::closed, "client closed");
    const auto error = m_reply->error();
    if (error == QNetworkReply::NoError)
        return;
    // An HTTP error status is an answer, not a transport failure.
    if (m_headReceived && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && classify(error) == HttpTransportError::Kind::other)
        return;
    throw HttpTransportError(classify(error), m_reply->errorString());
}

QCoro::Task<void> HttpExchange::waitUntil(std::function<bool()> condition, Milliseconds limit, HttpStage stage)
{
    bool timedOut = false;
    const auto timer = m_clock.singleShot(limit, [this, &timedOut] {
        timedOut = true;
        progress();
    });
    while (true) {
        throwIfFailed();
        if (condition())
            co_return;
        if (m_finished)
            throw HttpTransportError(HttpTransportError::Kind::malformed, "response ended early");
        if (timedOut)
            throw HttpTimeout(stage);
        Completion<void> next;
        m_progress = next;
        co_await next.wait();
    }
}

QCoro::Task<void> HttpExchange::waitForHead(Milliseconds openLimit, Milliseconds headLimit)
{
    co_await waitUntil([this] { return m_sent || m_headReceived; }, openLimit, HttpStage::open);
    co_await waitUntil([this] { return m_headReceived; }, headLimit, HttpStage::head);
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextChunk(Milliseconds idleLimit)
{
    co_await waitUntil([this] { return m_reply && (m_reply->bytesAvailable() > 0 || m_finished); }, idleLimit,
                       HttpStage::body);
    if (m_reply->bytesAvailable() > 0)
        co_return m_reply->readAll();
    throwIfFailed();
    co_return std::nullopt;
}

HttpClient::HttpClient(Clock &clock, ProxyChoice proxy, quint16 proxyPort)
    : m_clock(clock), m_manager(std::make_unique<QNetworkAccessManager>())
{
    if (proxy == ProxyChoice::direct)
        m_manager->setProxy(QNetworkProxy::NoProxy);
    else
        m_manager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient()
{
    forceClose();
}

std::unique_ptr<HttpExchange> HttpClient::start(const HttpRequest &request)
{
    if (m_closed)
        throw HttpTransportError(HttpTransportError::Kind::closed, "client closed");
    QNetworkRequest wire(request.url);
    wire.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Naming an encoding ourselves turns off Qt's transparent decompression,
    // so byte limits apply to what actually arrives.
    wire.setRawHeader("accept-encoding", "identity");
    for (const auto &[name, value] : request.headers)
        wire.setRawHeader(name, value);
    QNetworkReply *reply = request.body ? m_manager->sendCustomRequest(wire, request.method, *request.body)
                                        : m_manager->sendCustomRequest(wire, request.method);
    reply->setParent(m_manager.get());
    return std::unique_ptr<HttpExchange>(new HttpExchange(m_clock, reply));
}

void HttpClient::forceClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // Aborting finishes every reply with OperationCanceledError, which wakes
    // whoever waits on it; the exchanges then see the client as closed.
    const auto replies = m_manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (auto *reply : replies)
        reply->abort();
    m_manager->clearConnectionCache();
}

} // namespace tavrin
