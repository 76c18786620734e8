#pragma once

#include "clock.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavrin {

class CurlMulti;

// The bytes of a response body a request asks for: from `first` up to and
// including `last`, or to the end when `last` is none.
struct HttpByteRange {
    qint64 first = 0;
    std::optional<qint64> last;
};

struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // Sent as the request's "range" header when set.
    std::optional<HttpByteRange> range = std::nullopt;
};

// Which wait ran out: opening the connection, the response head, or the gap
// between two body chunks.
enum class HttpStage { open, head, body };

struct HttpTimeout : std::runtime_error {
    explicit HttpTimeout(HttpStage s) : std::runtime_error("http timeout"), stage(s) {}
    HttpStage stage;
};

struct HttpTransportError : std::runtime_error {
    enum class Kind {
        socket,      // refused, unreachable, reset
        tls,         // handshake or certificate verification failed
        malformed,   // the peer broke the HTTP exchange: closed early, garbled head or body framing
        closed,      // the client was force-closed, or the exchange aborted, while it ran
        proxyTunnel, // the proxy closed or refused the tunnel (CONNECT) request
        other,
    };
    HttpTransportError(Kind k, const QString &detail) : std::runtime_error(detail.toStdString()), kind(k) {}
    Kind kind;
};

// Limits a client puts on every exchange, on its clock: establishing the
// connection (TCP and TLS), and silence in both directions once it is open.
struct HttpLimits {
    std::optional<Milliseconds> connect;
    std::optional<Milliseconds> idle;
};

// One request and its streamed response. The request goes out at most once:
// a broken exchange fails and is never sent again on its own. Dropping the
// exchange aborts it and closes its connection.
//
// The body waits in memory only until nextChunk takes it, and never more than
// bodyBufferLimit bytes of it: past that the transfer pauses, so the peer is
// held back by TCP, and it resumes with the next call to nextChunk. A caller
// that writes every chunk away before asking for the next one streams a body
// of any size in flat memory.
class HttpExchange {
public:
    static constexpr qsizetype bodyBufferLimit = 2 * 1024 * 1024;

    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Waits until the connection is open (within `openLimit`) and the
    // response head arrived (within `headLimit` after that).
    QCoro::Task<void> waitForHead(Milliseconds openLimit, Milliseconds headLimit);
    // The status of the final response head; 0 before it arrived.
    int status() const;
    // A response header by lower-case name, repeated ones joined by ", ".
    QByteArray header(const QByteArray &name) const;
    // The next piece of the body (at most bodyBufferLimit bytes), or none at
    // its end; at most `idleLimit` may pass without data. A body cut off by
    // the peer hands over what arrived before it fails.
    QCoro::Task<std::optional<QByteArray>> nextChunk(Milliseconds idleLimit);
    // Stops the exchange and closes its connection; waits then fail as
    // closed, and body bytes not yet taken are dropped.
    void abort();

private:
    friend class HttpClient;
    struct Transfer;
    explicit HttpExchange(std::unique_ptr<Transfer> transfer);

    QCoro::Task<void> waitUntil(std::function<bool()> condition, Milliseconds limit, HttpStage stage);
    void throwIfFailed() const;

    std::unique_ptr<Transfer> m_transfer;
};

enum class ProxyChoice { direct, loopbackHttpProxy };

// An HTTP/1.1 client as the rest of the client sees one: its own connections
// (a fresh one for every exchange, never shared with another client), an
// explicit proxy choice that ignores the environment, no redirects followed,
// no decompression, and a force-close that tears down everything it has open
// at once.
class HttpClient {
public:
    explicit HttpClient(Clock &clock, ProxyChoice proxy = ProxyChoice::direct, quint16 proxyPort = 0,
                        HttpLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Sends `request` on a new connection. Throws HttpTransportError (closed)
    // once the client was force-closed, and HttpTransportError (other),
    // sending nothing, when the loaded libcurl refuses any setting of it.
    std::unique_ptr<HttpExchange> start(const HttpRequest &request);
    // Fails every exchange in flight as closed, at once and with their
    // connections closed, and refuses new ones.
    void forceClose();
    bool isClosed() const { return m_closed; }

    // Loads libcurl and decodes the system roots on a worker, which the
    // first transfer would otherwise do on the caller's thread (tens of
    // milliseconds). Call it once the first frame is up; a transfer started
    // before it finished waits for it instead of loading a second time. The
    // future finishes when both are ready (or libcurl failed to load, which
    // the next transfer then reports).
    static QFuture<void> warmUp();
    // How many times this process decoded the system roots: never more than
    // once. For tests.
    static int rootStoreLoads();

    // For test fixtures only: every client of this process, curl or a Qt TLS
    // socket, also trusts the certificate authority `pem`. Production never
    // calls it, so the system roots are all a client trusts there.
    static void trustAuthorityForTests(const QByteArray &pem);
    // The same for the CA the build names, if any. Only the demo build names
    // one; in any other build this leaves the system roots the only trust,
    // whatever the environment says.
    static void trustBuildAuthority();

private:
    Clock &m_clock;
    ProxyChoice m_proxy;
    quint16 m_proxyPort;
    HttpLimits m_limits;
    std::shared_ptr<CurlMulti> m_multi;
    bool m_closed = false;
};

} // namespace tavrin
