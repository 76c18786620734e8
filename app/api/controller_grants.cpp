// Connection grants: the request loop with its limits, retries and
// cancellation around the signature and field checks.
#include "controller_api.h"

#include "grant_verification.h"

#include <model/texts/controller_texts.h>
#include <model/texts/grant_texts.h>
#include <support/cancellation.h>
#include <support/failure_as.h>
#include <support/race.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// Covers the requests and the pauses between them. With instant answers, a credential that stays
// pending is asked for at 0, 2, 4 and so on up to 38 s, about 20 times.
constexpr auto grantLimit = 40s;
constexpr auto pendingPause = 2s;
constexpr auto retryPause = 300ms;

} // namespace

// What the loop, the timer and the cancel action share. The first stop
// wins; the loop's client is closed so that a request in flight ends soon.
struct ControllerApi::GrantRun {
    // Replaced after a transport failure, so stop handlers must reach it through the run and not
    // keep a raw pointer.
    std::unique_ptr<HttpClient> client;
    std::shared_ptr<Cancellation> stopped = Cancellation::create();
    std::exception_ptr stopFailure;

    void stop(const QString &message)
    {
        if (stopped->isCancelled())
            return;
        // Set before the cancel, so that whoever finds stopped cancelled also finds a failure to
        // rethrow.
        stopFailure = std::make_exception_ptr(ApiFailure(message));
        stopped->cancel();
    }
    void throwIfStopped() const
    {
        if (stopped->isCancelled())
            std::rethrow_exception(stopFailure);
    }
};

// Decoded once and kept until logout. If decoding throws, nothing is stored and the next grant
// tries again.
QByteArray ControllerApi::_loadVerificationKey()
{
    if (!m_verificationKey)
        m_verificationKey = loadVerificationKey(m_verificationKeyText);
    return *m_verificationKey;
}

QCoro::Task<ProxyProfile> ControllerApi::grant(QString nodeId, QString deviceId, bool allowAlternatePath,
                                               std::shared_ptr<GrantCancellation> cancellation)
{
    const auto self = shared_from_this();
    // These checks come before anything is registered, so throwing here needs no cleanup.
    if (m_closed)
        throw ApiFailure(brokenExchangeText());
    if (cancellation->cancelled())
        throw ApiFailure(grantCancelledText());
    if (cancellation->attached())
        throw std::logic_error("a grant cancellation serves one request at a time");

    auto run = std::make_shared<GrantRun>();
    run->client = _directClient();
    const quint64 id = ++m_nextGrant;
    const auto cancel = [run] { run->stop(grantCancelledText()); };
    // Registered twice: here for close() and logout(), and in the caller's handle for a single
    // cancel. The action holds the run itself, so it stays valid even if called late.
    m_grantCancellers.emplace(id, cancel);
    cancellation->attach(cancel);
    // Uses the same stop as a cancel, so whichever comes first decides the text the caller gets.
    const auto timer = m_clock.singleShot(grantLimit, [run] { run->stop(grantRequestTimedOutText()); });

    std::exception_ptr failure;
    std::optional<ProxyProfile> profile;
    try {
        // A stop ends this wait at once, but the loop may still be running. It therefore shares
        // ownership of the run and checks for a stop before it sends, replaces the client or
        // records a revision.
        profile = co_await untilCancelled(run->stopped, grantLoop(run, nodeId, deviceId, allowAlternatePath), [run] {
            run->client->forceClose();
            return run->stopFailure;
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and failure alike, since the failure is only held. Detaching lets the
    // handle serve another request.
    run->client->forceClose();
    m_grantCancellers.erase(id);
    cancellation->detach();
    if (failure)
        std::rethrow_exception(failure);
    co_return *profile;
}

QCoro::Task<ProxyProfile> ControllerApi::grantLoop(std::shared_ptr<GrantRun> run, QString nodeId, QString deviceId,
                                                   bool allowAlternatePath)
{
    const auto self = shared_from_this();
    // Loaded before the first request, so a missing or invalid key fails without asking the
    // controller for a grant.
    const QByteArray key = _loadVerificationKey();
    // Never reset: one transport failure is forgiven per grant, however many pending answers come
    // in between.
    bool retried = false;
    while (true) {
        run->throwIfStopped();
        std::exception_ptr failure;
        Json response;
        try {
            response = co_await _request("POST", QStringLiteral("/v1/connect/grants"), true,
                                         grantRequestBody(nodeId, allowAlternatePath), run->client.get());
        } catch (...) {
            failure = std::current_exception();
        }

        if (failure) {
            // A pending answer keeps the client and does not use up the retry; only the overall
            // limit or a cancel ends the waiting.
            Milliseconds pause = pendingPause;
            // A pending credential means the node is still installing it.
            if (!failureAs<CredentialPending>(failure)) {
                const auto *api = failureAs<ApiFailure>(failure);
                if (!api || !isRetriedTransport(*api))
                    std::rethrow_exception(failure);
                if (retried)
                    throw ApiFailure(grantFailedText(api->message), api->status);
                // Without this check, a stopped loop could install a new client after grant() had
                // closed the last one.
                run->throwIfStopped();
                run->client->forceClose();
                run->client = _directClient();
                retried = true;
                pause = retryPause;
            }
            // A stop does not shorten this pause; the loop notices it at the top of the next pass.
            co_await m_clock.sleep(pause);
            continue;
        }

        ProxyProfile profile = verifyGrantResponse(response, key, nodeId, deviceId, m_clock.now());
        const auto revision = grantRevisionNumber(profile);
        // With revision 7 recorded for the node, 7 and 8 pass and 6 is refused. A node's first
        // grant has nothing to be compared with.
        if (revision && m_grantRevisions.contains(nodeId) && m_grantRevisions.value(nodeId) > *revision)
            throw ApiFailure(olderGrantRevisionText());
        // A loop that lost the race never records what it got.
        run->throwIfStopped();
        if (revision)
            m_grantRevisions.insert(nodeId, *revision);
        co_return profile;
    }
}

// Only signals the stop; each grant then unwinds in its own coroutine.
void ControllerApi::cancelGrants()
{
    // Each action removes itself when its grant ends; walk a copy.
    const auto cancellers = m_grantCancellers;
    for (const auto &[id, cancel] : cancellers)
        cancel();
}

} // namespace tavrin
