#pragma once

#include <core/probes/probe_exchange.h>

#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

namespace tavrin {

struct ProbeOptions {
    bool identityEncoding = false;    // ask for the body as it is, never compressed
    bool persistentConnection = true; // false asks the server to close after the answer
};

// The body of a probe's response, read piece by piece within the probe's
// deadline. Once the deadline passed, every read fails with ProbeTimeout.
class ProbeBody {
public:
    struct Run;
    explicit ProbeBody(std::shared_ptr<Run> run) : m_run(std::move(run)) {}

    // The next piece of the body, or none at its end.
    QCoro::Task<std::optional<QByteArray>> nextChunk();

private:
    std::shared_ptr<Run> m_run;
};

// Gets the response head, the body and the request's time in milliseconds.
template<typename T>
using ProbeHandler = std::function<QCoro::Task<T>(const ProbeExchange &response, ProbeBody &body, int requestMs)>;

// One GET of `url` under a hard deadline of `timeout` that covers the
// handler too; throws ProbeTimeout when it passes. The request's time runs
// to the response head and is at least 1. The connection is released after
// the handler, whatever it did.
QCoro::Task<void> runNodeProbe(Clock &clock, ProbeClient &client, QUrl url, ProbeHandler<void> handler,
                               Milliseconds timeout, ProbeOptions options = {});

namespace detail {
template<typename T>
QCoro::Task<void> keepResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result)
{
    auto value = co_await std::move(task);
    result->emplace(std::move(value));
}
} // namespace detail

// runNodeProbe for a handler with a result, which it returns.
template<typename T>
QCoro::Task<T> requestNodeProbe(Clock &clock, ProbeClient &client, QUrl url, ProbeHandler<T> handler,
                                Milliseconds timeout, ProbeOptions options = {})
{
    auto result = std::make_shared<std::optional<T>>();
    ProbeHandler<void> keeping = [handler = std::move(handler), result](const ProbeExchange &response, ProbeBody &body,
                                                                        int requestMs) {
        return detail::keepResult(handler(response, body, requestMs), result);
    };
    co_await runNodeProbe(clock, client, std::move(url), std::move(keeping), timeout, options);
    co_return std::move(**result);
}

// Whether `failure` is one a probe may meet: a refused answer (CoreFailure),
// a broken transport, or a limit that ran out. Anything else is a fault.
bool isProbeFailure(const std::exception_ptr &failure);

// The time of the latency probe host's empty 204 answer through `client`
// (from createNodeLatencyClient): the better of two attempts 100 ms apart,
// each limited to `timeout`. The second reuses the first one's tunnel unless
// `freshConnections`. Throws the last attempt failure when both fail.
QCoro::Task<int> sampleNodeLatency(Clock &clock, ProbeClient &client, Milliseconds timeout,
                                   bool freshConnections = false);

// Downloads `bytes` (1..2097152) from the download test host through
// `client`, the caller's client proxied through the core, within `timeout`.
// Reports running samples to `progress` every 200 ms and the final value
// once more; returns megabits per second. A time-out or a refused answer
// throws CoreFailure with the text the user sees; transport failures pass.
QCoro::Task<double> sampleNodeDownload(Clock &clock, HttpClient &client, std::function<void(double)> progress,
                                       qint64 bytes, Milliseconds timeout);

} // namespace tavrin
