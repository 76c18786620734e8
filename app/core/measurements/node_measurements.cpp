/*
 * Runs timed GET requests against the probe hosts and derives latency and download figures from
 * them. runNodeProbe races exchangeAndHandle against a deadline; the exchange waits for the
 * response head, then lets a handler judge the status and read the body through ProbeBody. The
 * latency sample keeps the faster of two attempts, while the download sample feeds each chunk to a
 * DownloadMeter. An unsuitable answer surfaces as CoreFailure and a passed deadline as
 * ProbeTimeout, which the download sample turns into a CoreFailure.
 */
#include "node_measurements.h"

#include "download_meter.h"
#include <core/probes/curl_probe_client.h>
#include <core/probes/probe_timeout.h>
#include <model/failures/core_failure.h>
#include <model/texts/measurement_texts.h>

#include <support/await_guard.h>
#include <support/failure_as.h>
#include <support/race.h>

#include <build_settings.h>

#include <QUrlQuery>

namespace tavrin {

using namespace std::chrono_literals;

// What a probe's request and its deadline share. The request runs on after
// losing the race until its aborted waits fail, so it holds this, never the
// caller's frame.
struct ProbeBody::Run {
    Milliseconds timeout;
    std::unique_ptr<ProbeExchange> exchange;
    bool timedOut = false;
};

namespace {

constexpr auto latencyAttemptGap = 100ms;

HttpRequest probeRequest(const QUrl &url, ProbeOptions options)
{
    HttpRequest request{"GET", url, {{"cache-control", "no-cache"}}, std::nullopt};
    if (!options.persistentConnection)
        request.headers.append(std::pair<QByteArray, QByteArray>("connection", "close"));
    // Asks for an uncompressed body, so that the bytes counted can match the size requested.
    if (options.identityEncoding)
        request.headers.append(std::pair<QByteArray, QByteArray>("accept-encoding", "identity"));
    return request;
}

QCoro::Task<void> exchangeAndHandle(Clock &clock, ProbeClient &client, HttpRequest request, ProbeHandler<void> handler,
                                    std::shared_ptr<ProbeBody::Run> run)
{
    const Milliseconds started = clock.elapsed();
    run->exchange = client.start(request);
    co_await run->exchange->waitForHead(run->timeout);
    // The time runs from starting the request to its head and leaves the body out. An answer
    // within the same millisecond counts as 1, never 0.
    const int requestMs = int(std::max<qint64>((clock.elapsed() - started).count(), 1));
    ProbeBody body(run);
    // Settled rather than awaited directly, so a handler's failure is held until the exchange has
    // been dropped, then rethrown.
    auto handled = co_await settle(handler(*run->exchange, body, requestMs));
    // Dropping the exchange gives its connection back or closes it, whether
    // or not the handler read the body to its end.
    run->exchange.reset();
    handled.rethrow();
}

QCoro::Task<int> latencyAttempt(const ProbeExchange &response, ProbeBody &body, int requestMs)
{
    if (response.status() != 204)
        throw CoreFailure(latencyStatusText());
    // A 204 answer has no body, so the first read must report the end; any chunk fails the
    // attempt.
    const auto chunk = co_await body.nextChunk();
    if (chunk)
        throw CoreFailure(latencyAnswerText());
    co_return requestMs;
}

QCoro::Task<double> download(const ProbeExchange &response, ProbeBody &body, Clock &clock, qint64 bytes,
                             std::function<void(double)> progress)
{
    if (response.status() != 200)
        throw CoreFailure(downloadStatusText());
    // A missing length is let through, because the total is checked against `bytes` after the last
    // chunk anyway.
    const QByteArray announced = response.header("content-length");
    if (!announced.isEmpty() && announced != QByteArray::number(bytes))
        throw CoreFailure(downloadLengthText());
    DownloadMeter meter(clock);
    while (true) {
        const auto chunk = co_await body.nextChunk();
        if (!chunk)
            break;
        const auto sample = meter.add(chunk->size());
        // Checked before the sample is reported, so an oversized answer fails without passing on a
        // rate that includes the excess.
        if (meter.total() > bytes)
            throw CoreFailure(downloadOverLimitText());
        if (sample)
            progress(*sample);
    }
    if (meter.total() != bytes)
        throw CoreFailure(downloadShortText());
    const double throughput = meter.throughput();
    // The meter gives no sample for the chunk that reaches 2097152 bytes, so this call is what
    // brings the caller's last progress value level with the result.
    progress(throughput);
    co_return throughput;
}

QUrl downloadUrl(qint64 bytes)
{
    QUrl url(QStringLiteral("https://%1/__down").arg(QString::fromUtf8(build::downloadTestHost)));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("bytes"), QString::number(bytes));
    url.setQuery(query);
    return url;
}

} // namespace

bool isProbeFailure(const std::exception_ptr &failure)
{
    return failureAs<CoreFailure>(failure) || failureAs<HttpTransportError>(failure) || failureAs<HttpTimeout>(failure)
        || failureAs<ProbeTimeout>(failure);
}

QCoro::Task<std::optional<QByteArray>> ProbeBody::nextChunk()
{
    // The local copy keeps the shared state alive across the wait without going back through this
    // object.
    const auto run = m_run;
    if (run->timedOut || !run->exchange)
        throw ProbeTimeout(run->timeout);
    auto chunk = co_await run->exchange->nextChunk(run->timeout);
    // A piece that arrived as the deadline passed is not handed on.
    if (run->timedOut)
        throw ProbeTimeout(run->timeout);
    co_return chunk;
}

QCoro::Task<void> runNodeProbe(Clock &clock, ProbeClient &client, QUrl url, ProbeHandler<void> handler,
                               Milliseconds timeout, ProbeOptions options)
{
    auto run = std::make_shared<ProbeBody::Run>();
    run->timeout = timeout;
    co_await withTimeout(clock, timeout,
                         exchangeAndHandle(clock, client, probeRequest(url, options), std::move(handler), run), [run] {
                             // Set before the abort, so a read that resumes because of it already
                             // finds the deadline passed. The exchange may be gone by then if the
                             // handler has finished.
                             run->timedOut = true;
                             if (run->exchange)
                                 run->exchange->abort();
                             return std::make_exception_ptr(ProbeTimeout(run->timeout));
                         });
}

// `timeout` applies to each attempt, not to the whole: with 5 s, two attempts and the 100 ms gap
// can take 10.1 s.
QCoro::Task<int> sampleNodeLatency(Clock &clock, ProbeClient &client, Milliseconds timeout, bool freshConnections)
{
    const QUrl url(QStringLiteral("https://%1/generate_204").arg(QString::fromUtf8(build::latencyProbeHost)));
    std::optional<int> best;
    std::exception_ptr lastFailure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            co_await clock.sleep(latencyAttemptGap);
        auto outcome = co_await settle(requestNodeProbe<int>(clock, client, url, &latencyAttempt, timeout,
                                                             {.persistentConnection = !freshConnections}));
        // Attempts of 80 and 45 ms give 45; 80 ms and a probe failure give 80; two probe failures
        // rethrow the second. Any other exception ends the sample at once, even when an earlier
        // attempt succeeded.
        if (outcome.ok())
            best = std::min(best.value_or(outcome.value()), outcome.value());
        else if (isProbeFailure(outcome.failure()))
            lastFailure = outcome.failure();
        else
            outcome.rethrow();
    }
    if (best)
        co_return *best;
    if (lastFailure)
        std::rethrow_exception(lastFailure);
    throw CoreFailure(latencyNoResultText());
}

QCoro::Task<double> sampleNodeDownload(Clock &clock, HttpClient &client, std::function<void(double)> progress,
                                       qint64 bytes, Milliseconds timeout)
{
    // The upper bound is the meter's own sampling limit, so running samples remain possible until
    // the final chunk of the largest download.
    if (bytes < 1 || bytes > DownloadMeter::sampledBytesLimit)
        throw std::invalid_argument("a download sample asks for 1 to 2097152 bytes");
    CurlProbeClient probeClient(client);
    ProbeHandler<double> handler = [&clock, bytes, progress = std::move(progress)](const ProbeExchange &response,
                                                                                   ProbeBody &body, int) {
        return download(response, body, clock, bytes, progress);
    };
    auto outcome = co_await settle(requestNodeProbe<double>(clock, probeClient, downloadUrl(bytes), std::move(handler),
                                                            timeout, {.identityEncoding = true}));
    // Translated here because downloadFailureText in the node test has no text for ProbeTimeout;
    // passed on as it is, a slow download would end the whole test instead of filling in
    // downloadError.
    if (failureAs<ProbeTimeout>(outcome.failure()))
        throw CoreFailure(downloadTimedOutText());
    outcome.rethrow();
    co_return outcome.value();
}

} // namespace tavrin
