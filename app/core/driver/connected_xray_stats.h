#pragma once

#include <core/probes/probe_exchange.h>
#include <core/xray/core_metrics.h>

#include <support/clock.h>

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class HttpClient;

using Microseconds = std::chrono::microseconds;

// Average rates between two counter readings, in megabits per second (bits
// per microsecond).
struct XrayTrafficRates {
    double downlinkMbps = 0;
    double uplinkMbps = 0;

    friend bool operator==(const XrayTrafficRates &, const XrayTrafficRates &) = default;
};

// One reading of the core's cumulative byte counters of the node outbound,
// taken `elapsed` after its sampler was created.
struct XrayTrafficSample {
    CoreTrafficCounters counters;
    Microseconds elapsed{0};

    // The counters of a decoded metrics answer (see coreTrafficCounters),
    // stamped with `elapsed`; none when the answer holds no valid counters.
    static std::optional<XrayTrafficSample> fromMetrics(const nlohmann::json &answer, Microseconds elapsed);
    // The rates from `previous` to this reading; none when no time passed
    // between them or a counter went down (the core started counting anew).
    std::optional<XrayTrafficRates> ratesSince(const XrayTrafficSample &previous) const;

    friend bool operator==(const XrayTrafficSample &, const XrayTrafficSample &) = default;
};

// What the dashboard shows of the running connection; each part may be unknown.
struct ConnectedXrayStats {
    std::optional<int> latencyMs;
    std::optional<double> uplinkMbps;
    std::optional<double> downlinkMbps;

    friend bool operator==(const ConnectedXrayStats &, const ConnectedXrayStats &) = default;
};

// The live rates and latency of one running core. Rates come from the core's
// own counters, read directly from its metrics listener; the latency is a
// fresh HTTPS request to the latency probe host through its exit probe
// listener, taken in the background at most every 10 seconds so that a
// sample never waits for the node. Every read has a client of its own,
// closed as soon as it ends, so nothing idles on the core's ports.
class ConnectedXraySampler : public QObject {
public:
    // One latency measurement through `client` in milliseconds; throws when none was had.
    using LatencyRead = std::function<QCoro::Task<int>(ProbeClient &client)>;

    // For the core whose metrics listener is 127.0.0.1:`metricsPort` and whose
    // exit probe listener is 127.0.0.1:`latencyPort`; its stopwatch starts now.
    ConnectedXraySampler(Clock &clock, quint16 metricsPort, quint16 latencyPort);
    // Closes the sampler, failing its reads in flight.
    ~ConnectedXraySampler() override;

    // Reads the counters (within 2 seconds) and answers the rates since the
    // previous good reading and the latency measured in the last 15 seconds.
    // None once closed or while another sample runs. A fault of an earlier
    // latency read (not an ordinary probe failure) is thrown here.
    QCoro::Task<std::optional<ConnectedXrayStats>> sample();
    // Stops for good: reads in flight are failed and store nothing.
    void close();

private:
    void _startLatencyReadWhenDue();
    QCoro::Task<void> _readLatency(std::shared_ptr<ProbeClient> client);
    // The last latency, unless it is missing or older than 15 seconds.
    std::optional<int> _shownLatency() const;
    Microseconds _elapsed() const;

    Clock &m_clock;
    QUrl m_metricsUrl;
    quint16 m_latencyPort;
    LatencyRead m_sampleLatency;
    Milliseconds m_createdAt;
    std::shared_ptr<HttpClient> m_trafficClient;
    std::shared_ptr<ProbeClient> m_latencyClient;
    std::optional<XrayTrafficSample> m_lastTraffic;
    std::optional<Milliseconds> m_latencyStartedAt;
    std::optional<Milliseconds> m_latencyMeasuredAt;
    std::optional<int> m_lastLatencyMs;
    std::exception_ptr m_latencyFault;
    bool m_closed = false;
};

} // namespace tavrin
