/*
 * Carries out HTTPS exchanges with the controller and turns each answer into JSON or a typed
 * failure. Calls nest: _refreshRead adds a second attempt around _request, which adds the overall
 * time limit around _requestResponse, where the request is built, the body collected and the
 * status mapped. Clients in use sit in m_requestClients or m_readClients so that close() can force
 * them shut; a client lent to _request is tracked by its lender instead. m_closed and m_session
 * may change during a co_await, so code that resumes must not rely on what it saw before.
 */
#include "controller_api.h"

#include "http_status_message.h"

#include <model/bounded_json.h>
#include <model/texts/controller_texts.h>
#include <model/texts/grant_texts.h>
#include <support/failure_as.h>
#include <support/race.h>
#include <support/worker.h>

#include <build_settings.h>

#include <QScopeGuard>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// Bounds the whole exchange, while openLimit, headLimit and chunkGapLimit bound its single phases.
// A body that trickles in one chunk every 9 s passes chunkGapLimit each time and is still cut off
// at 18 s.
constexpr auto exchangeLimit = 18s;
constexpr auto openLimit = 10s;
constexpr auto headLimit = 15s;
constexpr auto chunkGapLimit = 10s;
constexpr auto connectionLimit = 9s;
constexpr auto idleLimit = 12s;
constexpr auto readBudget = 20s;
constexpr auto readRetryPause = 300ms;
constexpr qsizetype maxBodyBytes = 2 * 1024 * 1024;

// Returned rather than thrown, because the withTimeout callbacks hand back the failure to raise.
// It has the same type and text as the HttpTimeout case in _requestResponse, so callers see one
// kind of timeout.
std::exception_ptr timeoutFailure()
{
    return std::make_exception_ptr(TransientTransportFailure(controllerTimeoutText()));
}

// Separates failures that may pass, typed TransientTransportFailure, from a TLS failure, which is
// a plain ApiFailure. Retry decisions further up work on these types.
[[noreturn]] void throwTransportFailure(const HttpTransportError &error)
{
    switch (error.kind) {
    case HttpTransportError::Kind::socket:
        throw TransientTransportFailure(controllerUnreachableText());
    case HttpTransportError::Kind::tls:
        throw ApiFailure(controllerTlsText());
    case HttpTransportError::Kind::malformed:
    case HttpTransportError::Kind::closed:
        throw TransientTransportFailure(brokenExchangeText());
    case HttpTransportError::Kind::proxyTunnel: // controller clients never use a proxy
    case HttpTransportError::Kind::other:
        break;
    }
    throw error;
}

// Held by a pointer so that the parsed answer crosses from the worker to the
// event loop without a deep copy.
std::shared_ptr<Json> parseObject(const QByteArray &body)
{
    // A success without content, such as a 204, counts as an empty object instead of failing as
    // invalid JSON.
    if (body.isEmpty())
        return std::make_shared<Json>(Json::object());
    auto parsed = json::parseBoundedObject(body);
    if (!parsed)
        throw ApiFailure(controllerAnswerInvalidText());
    return std::make_shared<Json>(std::move(*parsed));
}

// Lenient on purpose of its use on error answers: a body that is no JSON object, or has no text
// under "error", is simply not pending, and the caller goes on to the ordinary status failure.
bool isCredentialPending(const QByteArray &body)
{
    const auto found = json::parseBoundedObject(body);
    if (!found)
        return false;
    const Json &parsed = *found;
    const auto error = parsed.find("error");
    return error != parsed.end() && error->is_string()
        && QString::fromStdString(error->get<std::string>()) == credentialPendingAnswerText();
}

// A failure that is not an ApiFailure is never retried.
bool isRetriedRead(const std::exception_ptr &failure)
{
    const auto *api = failureAs<ApiFailure>(failure);
    return api && isRetriedTransport(*api);
}

} // namespace

// The constructor is protected, so make_shared cannot reach it. The object must be owned by a
// shared pointer from the start, since its coroutines call shared_from_this().
std::shared_ptr<ControllerApi> ControllerApi::create(Clock &clock, const QString &origin,
                                                     const QString &verificationKey)
{
    return std::shared_ptr<ControllerApi>(new ControllerApi(clock, _parseEndpoint(origin), verificationKey.trimmed()));
}

ControllerApi::ControllerApi(Clock &clock, QUrl endpoint, QString verificationKeyText)
    : m_clock(clock), m_endpoint(std::move(endpoint)), m_verificationKeyText(std::move(verificationKeyText))
{
}

// Accepts a host with an optional port and at most a bare "/" as path. A path such as "/api", a
// user name, a query or a fragment is refused.
QUrl ControllerApi::_parseEndpoint(const QString &origin)
{
    // StrictMode reports malformed text as invalid, where Qt's tolerant mode would try to repair
    // it.
    const QUrl url(origin.trimmed(), QUrl::StrictMode);
    const bool rootOnly = url.path().isEmpty() || url.path() == QLatin1String("/");
    if (!url.isValid() || url.authority().isEmpty() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment() || !rootOnly)
        throw ApiFailure(controllerOriginText(QString::fromUtf8(build::exampleOrigin)));
    // Checked last, so that an origin which is well formed but not https gets its own text. QUrl
    // lowercases the scheme, so "HTTPS" passes.
    if (url.scheme() != QLatin1String("https"))
        throw ApiFailure(controllerPlainOriginText());
    return url;
}

// Dropping the path makes an endpoint entered with a trailing "/" give the same text as one
// without.
QString ControllerApi::origin() const
{
    return m_endpoint.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

std::unique_ptr<HttpClient> ControllerApi::_directClient() const
{
    return std::make_unique<HttpClient>(m_clock, ProxyChoice::direct, 0, HttpLimits{connectionLimit, idleLimit});
}

QCoro::Task<Json> ControllerApi::_request(QByteArray method, QString path, bool auth, std::optional<Json> body,
                                          HttpClient *client)
{
    // The coroutine frame itself holds only a bare this. The local shared pointer keeps the object
    // alive across each suspension, even when the caller lets go of its own.
    const auto self = shared_from_this();
    // Must come before a client is made: close() has already walked the sets and would not see a
    // new one.
    if (m_closed)
        throw ApiFailure(brokenExchangeText());
    std::unique_ptr<HttpClient> own;
    if (!client) {
        own = _directClient();
        client = own.get();
        m_requestClients.insert(client);
    }
    // Declared after own, so it runs first on every exit, while the client still exists. The
    // pointer leaves the set before the client is destroyed, and close() cannot meet a dangling
    // one.
    const auto release = qScopeGuard([this, &own] {
        if (own) {
            m_requestClients.erase(own.get());
            own->forceClose();
        }
    });
    co_return co_await withTimeout(m_clock, exchangeLimit,
                                   _requestResponse(std::move(method), std::move(path), auth, std::move(body), client),
                                   [client] {
                                       // Applies to a lent client too: after a timeout the lender
                                       // gets it back closed.
                                       client->forceClose();
                                       return timeoutFailure();
                                   });
}

QCoro::Task<Json> ControllerApi::_requestResponse(QByteArray method, QString path, bool auth, std::optional<Json> body,
                                                  HttpClient *client)
{
    const auto self = shared_from_this();
    // The paths start with "/", so resolving replaces the endpoint's own path, and an endpoint
    // with or without the trailing "/" gives the same URL.
    HttpRequest request{method, m_endpoint.resolved(QUrl(path)), {{"accept", "application/json"}}, std::nullopt};
    // The local refusal has the same text and status 401 that httpStatusMessage gives for the
    // controller's own 401, so callers can treat both alike.
    if (auth) {
        // An expired session never leaves the machine.
        if (!m_session || !m_session->valid(m_clock.now()))
            throw ApiFailure(sessionExpiredText(), 401);
        request.headers.append({QByteArray("authorization"), "Bearer " + m_session->token.toUtf8()});
    }
    // An empty object is still a body and is sent as {}; only nullopt sends none.
    if (body) {
        request.headers.append({QByteArray("content-type"), QByteArray("application/json; charset=utf-8")});
        request.body = QByteArray::fromStdString(body->dump());
    }

    int status = 0;
    QByteArray received;
    try {
        const auto exchange = client->start(request);
        co_await exchange->waitForHead(openLimit, headLimit);
        while (true) {
            const auto chunk = co_await exchange->nextChunk(chunkGapLimit);
            if (!chunk)
                break;
            // Tested before appending, so received never exceeds 2,097,152 bytes; a body of
            // exactly that size passes.
            if (received.size() + chunk->size() > maxBodyBytes)
                throw ApiFailure(controllerAnswerTooLargeText());
            received += *chunk;
        }
        status = exchange->status();
    } catch (const HttpTimeout &) {
        throw TransientTransportFailure(controllerTimeoutText());
    } catch (const HttpTransportError &error) {
        throwTransportFailure(error);
    }

    if (status >= 200 && status <= 299) {
        // A catalog answer takes tens of milliseconds to parse: off the
        // event loop, so the window never stalls on a poll.
        const auto parsed = co_await onWorker([received] { return parseObject(received); });
        // The const covers the pointer, not the Json behind it, so the answer is moved out.
        co_return std::move(*parsed);
    }
    // Must precede the general failure, because grantLoop waits on CredentialPending but gives up
    // on an ordinary 409. The path is compared exactly.
    if (status == 409 && path == QLatin1String("/v1/connect/grants") && isCredentialPending(received))
        throw CredentialPending();
    throw ApiFailure(httpStatusMessage(status, path, auth), status);
}

QCoro::Task<Json> ControllerApi::_refreshRead(QString path)
{
    const auto self = shared_from_this();
    const auto started = m_clock.elapsed();
    // Makes at most two attempts. The loop condition ends it only when close() came before the
    // first attempt or during the pause; other outcomes return or rethrow inside.
    for (int attempt = 1; !m_closed; ++attempt) {
        // The budget spans both attempts and the pause. A first attempt that runs into the 18 s
        // exchange limit leaves 20 - 18 - 0.3 = 1.7 s for the second.
        const auto remaining = readBudget - (m_clock.elapsed() - started);
        if (remaining <= 0ms)
            throw TransientTransportFailure(controllerTimeoutText());

        // Kept outside the handler because a co_await is not allowed inside a catch block. The
        // inner scope also closes the failed client before the pause begins.
        std::exception_ptr failure;
        {
            const auto client = _directClient();
            HttpClient *raw = client.get();
            m_readClients.insert(raw);
            const auto release = qScopeGuard([this, raw] {
                m_readClients.erase(raw);
                raw->forceClose();
            });
            try {
                co_return co_await withTimeout(m_clock, std::chrono::duration_cast<Milliseconds>(remaining),
                                               _request("GET", path, true, std::nullopt, raw), [raw] {
                                                   raw->forceClose();
                                                   return timeoutFailure();
                                               });
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (attempt > 1 || m_closed || !isRetriedRead(failure))
            std::rethrow_exception(failure);
        co_await m_clock.sleep(readRetryPause);
    }
    throw ApiFailure(brokenExchangeText());
}

void ControllerApi::close()
{
    // Set first, so that a coroutine woken by the closing below neither retries nor starts another
    // request.
    m_closed = true;
    // Grants lend their clients to _request, so those are in neither set and must be stopped
    // through their own cancel actions.
    cancelGrants();
    // Closing wakes the waiting requests, which then remove their clients
    // from these sets; walk copies.
    const auto reads = m_readClients;
    const auto requests = m_requestClients;
    for (auto *client : reads)
        client->forceClose();
    for (auto *client : requests)
        client->forceClose();
}

} // namespace tavrin
