#pragma once

#include "clock.h"
#include "completion.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavrin {

struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
};

// Which wait ran out: opening the connection and sending, the response head,
// or the gap between two body chunks.
enum class HttpStage { open, head, body };

struct HttpTimeout : std::runtime_error {
    explicit HttpTimeout(HttpStage s) : std::runtime_error("http timeout"), stage(s) {}
    HttpStage stage;
};

struct HttpTransportError : std::runtime_error {
    enum class Kind {
        socket,    // refused, unreachable, reset
        tls,       // handshake or certificate verification failed
        malformed, // the peer broke the HTTP exchange
        closed,    // the client was force-closed while the exchange ran
        other,
    };
    HttpTransportError(Kind k, const QString &detail) : std::runtime_error(detail.toStdString()), kind(k) {}
    Kind kind;
};

class HttpClient;

// One request and its streamed response. Dropping it aborts the request.
class HttpExchange {
public:
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Waits until the request went out (within `openLimit`) and the response
    // head arrived (within `headLimit` after that).
    QCoro::Task<void> waitForHead(Milliseconds openLimit, Milliseconds headLimit);
    int status() const;
    QByteArray header(const QByteArray &name) const;
    // The next piece of the body, or none at its end; at most `idleLimit` may
    // pass without data.
    QCoro::Task<std::optional<QByteArray>> nextChunk(Milliseconds idleLimit);
    void abort();

private:
    friend class HttpClient;
    HttpExchange(Clock &clock, QNetworkReply *reply);

    QCoro::Task<void> waitUntil(std::function<bool()> condition, Milliseconds limit, HttpStage stage);
    void progress();
    void throwIfFailed() const;

    Clock &m_clock;
    QPointer<QNetworkReply> m_reply;
    bool m_sent = false;
    bool m_headReceived = false;
    bool m_finished = false;
    std::optional<Completion<void>> m_progress;
    std::unique_ptr<QObject> m_context;
};

enum class ProxyChoice { direct, loopbackHttpProxy };

// An HTTP client as the rest of the client sees one: its own connections,
// an explicit proxy choice, no redirects followed, no decompression, and a
// force-close that tears down everything it has open at once.
class HttpClient {
public:
    explicit HttpClient(Clock &clock, ProxyChoice proxy = ProxyChoice::direct, quint16 proxyPort = 0);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    std::unique_ptr<HttpExchange> start(const HttpRequest &request);
    void forceClose();
    bool isClosed() const { return m_closed; }

private:
    Clock &m_clock;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    bool m_closed = false;
};

} // namespace tavrin
