#include "http_client.h"

#include "completion.h"
#include "curl_library.h"
#include "curl_multi.h"

#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

#include <build_settings.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace tavrin {

namespace {

// What a stop of ours reports to the transfer: curl itself never returns it,
// because no callback of ours ever asks curl to abort.
constexpr CURLcode stoppedByUs = CURLE_ABORTED_BY_CALLBACK;

// A CA trusted besides the system roots: a test fixture's, or the demo
// build's; empty in every other process.
QByteArray &extraAuthorityPem()
{
    static QByteArray pem;
    return pem;
}

// Adds the extra authority, if any, to the store `context` verifies with.
void addExtraAuthority(SSL_CTX *context)
{
    const QByteArray &pem = extraAuthorityPem();
    if (pem.isEmpty())
        return;
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    if (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context), certificate);
        X509_free(certificate);
    }
    BIO_free(bio);
    // A duplicate in a reused store leaves an error behind that curl would
    // otherwise report as its own.
    ERR_clear_error();
}

using StoreHandle = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

std::atomic<int> rootStoreLoadCount = 0;

// The roots of curl's own CA bundle (and directory), decoded once for the
// whole process. Left to itself, curl reads and decodes the bundle for every
// connection, on the event loop: tens of milliseconds each, and stalls of
// hundreds while a node test run opens dozens of connections. None when curl
// names no bundle file; it then finds its roots itself, per connection. A
// caller that comes while another thread decodes them waits for that one.
X509_STORE *sharedRoots()
{
    static const StoreHandle store = []() -> StoreHandle {
        CURL *easy = curl().easy_init();
        ++rootStoreLoadCount;
        char *bundle = nullptr;
        char *directory = nullptr;
        if (easy) {
            curl().easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
            curl().easy_getinfo(easy, CURLINFO_CAPATH, &directory);
        }
        StoreHandle loaded(X509_STORE_new(), &X509_STORE_free);
        const bool read = bundle && loaded && X509_STORE_load_file(loaded.get(), bundle) == 1
            && (!directory || X509_STORE_load_path(loaded.get(), directory) == 1);
        ERR_clear_error();
        if (easy)
            curl().easy_cleanup(easy);
        if (!read)
            return StoreHandle(nullptr, &X509_STORE_free);
        // The flags curl gives a store it fills itself.
        X509_STORE_set_flags(loaded.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        return loaded;
    }();
    return store.get();
}

// Gives a new TLS context the shared roots (when `roots` is set) and the
// extra authority.
CURLcode prepareContext(CURL *, void *sslContext, void *roots)
{
    auto *context = static_cast<SSL_CTX *>(sslContext);
    if (roots)
        SSL_CTX_set1_cert_store(context, static_cast<X509_STORE *>(roots));
    addExtraAuthority(context);
    return CURLE_OK;
}

void trustAuthority(const QByteArray &pem)
{
    extraAuthorityPem() = pem;
    // Qt's own TLS sockets (the probes' SOCKS tunnels) take the default
    // configuration. Setting any CA list turns off the on-demand loading of
    // system roots, so the system roots go in first.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    const QSslCertificate authority(pem);
    if (!authorities.contains(authority))
        authorities.append(authority);
    configuration.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

bool isReset(long osErrno)
{
#ifdef Q_OS_WIN
    // Windows' libcurl reports Winsock's codes, not errno values:
    // WSAECONNRESET, WSAECONNABORTED and WSAESHUTDOWN (a send after the peer
    // closed, where POSIX says EPIPE).
    return osErrno == 10054 || osErrno == 10053 || osErrno == 10058;
#else
    return osErrno == ECONNRESET || osErrno == EPIPE || osErrno == ECONNABORTED;
#endif
}

HttpTransportError::Kind classify(CURLcode result, long osErrno)
{
    using Kind = HttpTransportError::Kind;
    switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Kind::socket;
    case CURLE_SSL_CONNECT_ERROR:
        // A reset during the handshake is the network's doing, not a
        // certificate or protocol mismatch.
        return isReset(osErrno) ? Kind::socket : Kind::tls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return Kind::tls;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // Without a reset behind it a receive error is curl refusing what
        // arrived, such as a garbled chunk header.
        return isReset(osErrno) ? Kind::socket : Kind::malformed;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // an HTTP/0.9 answer, which curl refuses
        return Kind::malformed;
    case stoppedByUs:
        return Kind::closed;
    default:
        return Kind::other;
    }
}

} // namespace

// Everything one transfer shares with curl's callbacks. It never moves, so
// curl holds a plain pointer to it until the handle is removed.
struct HttpExchange::Transfer {
    Transfer(Clock &c, std::shared_ptr<CurlMulti> m, HttpLimits l, bool tunnel)
        : clock(c), multi(std::move(m)), limits(l), viaTunnel(tunnel), easy(curl().easy_init())
    {
        if (!easy)
            throw std::runtime_error("libcurl could not create a transfer");
    }
    ~Transfer()
    {
        multi->remove(easy);
        curl().easy_cleanup(easy);
        curl().slist_free_all(requestHeaders);
    }

    template<typename Value>
    void set(CURLoption option, Value value);
    void configure(const HttpRequest &request, const QByteArray &proxy);
    void begin();
    void resume();
    void finish(CURLcode outcome);
    void stop();
    void touch();
    void wake();
    HttpTransportError failure() const;

    static int onConnected(void *self, char *, char *, int, int);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);

    Clock &clock;
    std::shared_ptr<CurlMulti> multi;
    HttpLimits limits;
    bool viaTunnel;
    CURL *easy;
    curl_slist *requestHeaders = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    bool connected = false;
    bool headReceived = false;
    bool paused = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::optional<HttpStage> limitReached;
    curl_off_t uploaded = 0;
    int status = 0;
    QMap<QByteArray, QByteArray> responseHeaders;
    QByteArray body;
    // The chunk nextChunk handed out last: once its taker lets go of it, it
    // becomes the next body buffer, so a long body reuses two buffers
    // instead of allocating one per chunk.
    QByteArray spare;

    Subscription connectTimer;
    Subscription idleTimer;
    std::optional<Completion<void>> progress;
    // Queued wake-ups die with this object.
    QObject context;
};

// A setting the loaded libcurl refuses (too old, or built without it) would
// otherwise leave the transfer running without it: unverified, or through a
// proxy it should not use.
template<typename Value>
void HttpExchange::Transfer::set(CURLoption option, Value value)
{
    if (const CURLcode code = curl().easy_setopt(easy, option, value); code != CURLE_OK) {
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 QStringLiteral("libcurl refused option %1: %2")
                                     .arg(static_cast<int>(option))
                                     .arg(QString::fromUtf8(curl().easy_strerror(code))));
    }
}

void HttpExchange::Transfer::configure(const HttpRequest &request, const QByteArray &proxy)
{
    set(CURLOPT_URL, request.url.toEncoded().constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, errorText);
    // curl retries on its own only on a reused connection; every exchange
    // gets a fresh one and gives it up afterwards, so each request is sent
    // exactly once.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy means direct, whatever the environment says.
    set(CURLOPT_PROXY, proxy.constData());
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
#ifdef _WIN32
    // Windows keeps its roots in its own store, which libcurl's OpenSSL
    // backend reads only when asked to; the build's extra authority still
    // goes in through the context callback below.
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (X509_STORE *roots = sharedRoots()) {
        // curl loads no roots of its own; the context gets the shared ones.
        set(CURLOPT_CAINFO, nullptr);
        set(CURLOPT_CAPATH, nullptr);
        set(CURLOPT_SSL_CTX_FUNCTION, &prepareContext);
        set(CURLOPT_SSL_CTX_DATA, roots);
    } else if (!extraAuthorityPem().isEmpty()) {
        set(CURLOPT_SSL_CTX_FUNCTION, &prepareContext);
    }

    if (request.body || request.method == "POST") {
        const QByteArray content = request.body.value_or(QByteArray());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content.size()));
        set(CURLOPT_COPYPOSTFIELDS, content.constData());
    } else if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    }
    if (request.method != "GET" && request.method != "POST" && request.method != "HEAD")
        set(CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (request.range) {
        // curl copies the text, so a temporary is enough.
        QByteArray range = QByteArray::number(request.range->first) + '-';
        if (request.range->last)
            range += QByteArray::number(*request.range->last);
        set(CURLOPT_RANGE, range.constData());
    }

    // An empty "Expect:" keeps curl from holding a body back for a
    // "100 Continue" that plain servers never send.
    requestHeaders = curl().slist_append(requestHeaders, "Expect:");
    for (const auto &[name, value] : request.headers)
        requestHeaders = curl().slist_append(requestHeaders, (name + ": " + value).constData());
    set(CURLOPT_HTTPHEADER, requestHeaders);

    set(CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
    set(CURLOPT_PREREQDATA, this);
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
}

void HttpExchange::Transfer::begin()
{
    if (limits.connect) {
        connectTimer = clock.singleShot(*limits.connect, [this] {
            limitReached = HttpStage::open;
            stop();
        });
    }
    multi->add(easy, [this](CURLcode outcome) { finish(outcome); });
}

void HttpExchange::Transfer::finish(CURLcode outcome)
{
    if (finished)
        return;
    finished = true;
    result = outcome;
    // A closed exchange hands nothing more over; its memory goes at once.
    if (outcome == stoppedByUs) {
        body = {};
        spare = {};
    }
    connectTimer.release();
    idleTimer.release();
    wake();
}

void HttpExchange::Transfer::stop()
{
    multi->remove(easy);
    finish(stoppedByUs);
}

// Lets a transfer paused on a full buffer go on once the buffer was taken.
// curl may hand over the held-back data from inside this call.
void HttpExchange::Transfer::resume()
{
    if (!paused || finished)
        return;
    paused = false;
    touch();
    if (const CURLcode code = curl().easy_pause(easy, CURLPAUSE_CONT); code != CURLE_OK) {
        multi->remove(easy);
        finish(code);
    }
}

// Any traffic restarts the idle limit of an open connection.
void HttpExchange::Transfer::touch()
{
    if (!limits.idle || finished)
        return;
    idleTimer = clock.singleShot(*limits.idle, [this] {
        limitReached = headReceived ? HttpStage::body : HttpStage::head;
        stop();
    });
}

// curl calls back from deep inside its own processing; the waiting coroutine
// resumes from the event loop instead, where it may freely close clients and
// drop exchanges.
void HttpExchange::Transfer::wake()
{
    QMetaObject::invokeMethod(
        &context,
        [this] {
            if (progress)
                std::exchange(progress, std::nullopt)->resolve();
        },
        Qt::QueuedConnection);
}

HttpTransportError HttpExchange::Transfer::failure() const
{
    const QString detail = QString::fromUtf8(errorText[0] ? errorText : curl().easy_strerror(result));
    if (viaTunnel && !connected && result != stoppedByUs) {
        // The proxy took the connection but answered the tunnel request
        // with a refusal, or with nothing at all.
        long connectStatus = 0;
        curl().easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        const bool refused = connectStatus != 0 && (connectStatus < 200 || connectStatus > 299);
        const bool unanswered = connectStatus == 0 && result != CURLE_COULDNT_CONNECT;
        if (refused || unanswered)
            return HttpTransportError(HttpTransportError::Kind::proxyTunnel, detail);
    }
    long osErrno = 0;
    curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    return HttpTransportError(classify(result, osErrno), detail);
}

int HttpExchange::Transfer::onConnected(void *self, char *, char *, int, int)
{
    auto *transfer = static_cast<Transfer *>(self);
    transfer->connected = true;
    transfer->connectTimer.release();
    transfer->touch();
    transfer->wake();
    return CURL_PREREQFUNC_OK;
}

size_t HttpExchange::Transfer::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<Transfer *>(self);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    transfer->touch();
    if (line.startsWith("HTTP/")) {
        // Each head replaces the one before (an interim 1xx answer).
        transfer->responseHeaders.clear();
        transfer->status = line.split(' ').value(1).toInt();
    } else if (line.isEmpty()) {
        transfer->headReceived = transfer->status >= 200;
        transfer->wake();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto existing = transfer->responseHeaders.find(name);
        if (existing == transfer->responseHeaders.end())
            transfer->responseHeaders.insert(name, value);
        else
            *existing += ", " + value;
    }
    return size * count;
}

size_t HttpExchange::Transfer::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<Transfer *>(self);
    const auto length = static_cast<qsizetype>(size * count);
    if (!transfer->body.isEmpty() && transfer->body.size() + length > bodyBufferLimit) {
        // curl keeps this piece and hands it over again on resume. The
        // silence while paused is ours, so the idle limit waits too.
        transfer->paused = true;
        transfer->idleTimer.release();
        return CURL_WRITEFUNC_PAUSE;
    }
    // A body of more than one piece gets the whole buffer at once: grown a
    // piece at a time it would be copied and leave holes in the heap.
    if (!transfer->body.isEmpty() && transfer->body.size() + length > transfer->body.capacity())
        transfer->body.reserve(bodyBufferLimit);
    transfer->body.append(data, length);
    transfer->touch();
    transfer->wake();
    return size * count;
}

int HttpExchange::Transfer::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto *transfer = static_cast<Transfer *>(self);
    if (sent != transfer->uploaded) {
        transfer->uploaded = sent;
        transfer->touch();
    }
    return 0;
}

HttpExchange::HttpExchange(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer))
{
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::abort()
{
    if (!m_transfer->finished)
        m_transfer->stop();
}

int HttpExchange::status() const
{
    return m_transfer->headReceived ? m_transfer->status : 0;
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    return m_transfer->responseHeaders.value(name);
}

void HttpExchange::throwIfFailed() const
{
    if (m_transfer->finished && m_transfer->result != CURLE_OK)
        throw m_transfer->failure();
}

QCoro::Task<void> HttpExchange::waitUntil(std::function<bool()> condition, Milliseconds limit, HttpStage stage)
{
    Transfer &transfer = *m_transfer;
    bool timedOut = false;
    const auto timer = transfer.clock.singleShot(limit, [&transfer, &timedOut] {
        timedOut = true;
        transfer.wake();
    });
    while (true) {
        if (transfer.limitReached)
            throw HttpTimeout(*transfer.limitReached);
        if (transfer.finished && transfer.result == stoppedByUs)
            throw transfer.failure();
        if (condition())
            co_return;
        throwIfFailed();
        if (transfer.finished)
            throw HttpTransportError(HttpTransportError::Kind::malformed, "response ended early");
        if (timedOut) {
            abort();
            throw HttpTimeout(stage);
        }
        Completion<void> next;
        transfer.progress = next;
        co_await next.wait();
    }
}

QCoro::Task<void> HttpExchange::waitForHead(Milliseconds openLimit, Milliseconds headLimit)
{
    co_await waitUntil([this] { return m_transfer->connected || m_transfer->headReceived; }, openLimit,
                       HttpStage::open);
    co_await waitUntil([this] { return m_transfer->headReceived; }, headLimit, HttpStage::head);
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextChunk(Milliseconds idleLimit)
{
    co_await waitUntil([this] { return !m_transfer->body.isEmpty() || m_transfer->finished; }, idleLimit,
                       HttpStage::body);
    if (!m_transfer->body.isEmpty()) {
        QByteArray next;
        if (m_transfer->spare.isDetached()) {
            next = std::exchange(m_transfer->spare, {});
            next.resize(0); // keeps its capacity
        }
        QByteArray chunk = std::exchange(m_transfer->body, std::move(next));
        m_transfer->spare = chunk;
        m_transfer->resume();
        co_return chunk;
    }
    throwIfFailed();
    co_return std::nullopt;
}

HttpClient::HttpClient(Clock &clock, ProxyChoice proxy, quint16 proxyPort, HttpLimits limits)
    : m_clock(clock), m_proxy(proxy), m_proxyPort(proxyPort), m_limits(limits), m_multi(std::make_shared<CurlMulti>())
{
}

HttpClient::~HttpClient()
{
    forceClose();
}

std::unique_ptr<HttpExchange> HttpClient::start(const HttpRequest &request)
{
    if (m_closed)
        throw HttpTransportError(HttpTransportError::Kind::closed, "client closed");
    const bool viaProxy = m_proxy == ProxyChoice::loopbackHttpProxy;
    const QByteArray proxy = viaProxy ? "http://127.0.0.1:" + QByteArray::number(m_proxyPort) : QByteArray();
    auto transfer = std::make_unique<HttpExchange::Transfer>(
        m_clock, m_multi, m_limits, viaProxy && request.url.scheme() == QLatin1String("https"));
    transfer->configure(request, proxy);
    transfer->begin();
    return std::unique_ptr<HttpExchange>(new HttpExchange(std::move(transfer)));
}

void HttpClient::forceClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_multi->stopAll(stoppedByUs);
}

QFuture<void> HttpClient::warmUp()
{
    return QtConcurrent::run([] {
        try {
            sharedRoots();
        } catch (const std::exception &) {
            // libcurl failed to load; the first transfer reports it.
        }
    });
}

int HttpClient::rootStoreLoads()
{
    return rootStoreLoadCount;
}

void HttpClient::trustBuildAuthority()
{
    if (const QByteArray pem(build::demoAuthorityPem); !pem.isEmpty())
        trustAuthority(pem);
}

void HttpClient::trustAuthorityForTests(const QByteArray &pem)
{
    trustAuthority(pem);
}

} // namespace tavrin
