/*
 * Samples traffic rates and latency from a running core. Each sample() starts a latency read in
 * the background when one is due, then reads the traffic counters itself and combines their rates
 * with the last latency measured. The two client pointers double as marks that a read is running,
 * so each kind runs at most once at a time. Reads can outlive the sampler, so they hold their own
 * client and check that the sampler still exists before storing anything.
 */
#include "connected_xray_stats.h"

#include <core/measurements/node_measurements.h>
#include <core/probes/node_latency_client.h>
#include <core/probes/probe_timeout.h>

#include <support/await_guard.h>
#include <support/detached.h>
#include <support/http_client.h>
#include <support/race.h>

#include <QPointer>

namespace tavrin {

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

constexpr Milliseconds trafficReadLimit = 2s;
// Counted from the start of one read to the start of the next, not from its end.
constexpr Milliseconds latencyReadInterval = 10s;
constexpr Milliseconds latencyReadLimit = 6s;
constexpr Milliseconds latencyAttemptLimit = 2900ms;
// Longer than the interval, so a value normally stays up while the next read runs. One measured 1
// s after a read that began at 0 s shows until 16 s; a read begun at 10 s ends by then.
constexpr Milliseconds latencyShownFor = 15s;

// The decoded answer of the metrics listener at `url`; none unless it is a
// 200 answer that decodeCoreMetrics takes.
QCoro::Task<std::optional<Json>> readMetricsAnswer(std::shared_ptr<HttpClient> client, QUrl url)
{
    const auto exchange = client->start({"GET", std::move(url), {}, std::nullopt});
    co_await exchange->waitForHead(trafficReadLimit, trafficReadLimit);
    if (exchange->status() != 200)
        co_return std::nullopt;
    QByteArray body;
    while (true) {
        const auto chunk = co_await exchange->nextChunk(trafficReadLimit);
        if (!chunk)
            break;
        // Tested before appending, so the buffer never grows past the limit.
        if (body.size() + chunk->size() > coreMetricsAnswerLimit)
            co_return std::nullopt;
        body += *chunk;
    }
    co_return decodeCoreMetrics(body);
}

// Owns the client for as long as the read runs, which may be past the time
// limit that gave up on it.
QCoro::Task<int> measureLatency(ConnectedXraySampler::LatencyRead read, std::shared_ptr<ProbeClient> client)
{
    const int latencyMs = co_await read(*client);
    co_return latencyMs;
}

} // namespace

std::optional<XrayTrafficSample> XrayTrafficSample::fromMetrics(const Json &answer, Microseconds elapsed)
{
    const std::optional<CoreTrafficCounters> counters = coreTrafficCounters(answer);
    if (!counters)
        return std::nullopt;
    return XrayTrafficSample{*counters, elapsed};
}

std::optional<XrayTrafficRates> XrayTrafficSample::ratesSince(const XrayTrafficSample &previous) const
{
    const qint64 micros = (elapsed - previous.elapsed).count();
    const qint64 up = counters.uplinkBytes - previous.counters.uplinkBytes;
    const qint64 down = counters.downlinkBytes - previous.counters.downlinkBytes;
    if (micros <= 0 || up < 0 || down < 0)
        return std::nullopt;
    // Bits per microsecond equal megabits per second: 2,500,000 bytes in 2,000,000 µs are
    // 20,000,000 / 2,000,000 = 10 Mbps.
    return XrayTrafficRates{double(down) * 8 / double(micros), double(up) * 8 / double(micros)};
}

ConnectedXraySampler::ConnectedXraySampler(Clock &clock, quint16 metricsPort, quint16 latencyPort)
    : m_clock(clock), m_metricsUrl(coreMetricsUrl(metricsPort)), m_latencyPort(latencyPort),
      m_sampleLatency(
          [&clock](ProbeClient &client) { return sampleNodeLatency(clock, client, latencyAttemptLimit, true); }),
      m_createdAt(clock.elapsed())
{
}

ConnectedXraySampler::~ConnectedXraySampler()
{
    close();
}

QCoro::Task<std::optional<ConnectedXrayStats>> ConnectedXraySampler::sample()
{
    // A set m_trafficClient means that another sample is still waiting for its answer.
    if (m_closed || m_trafficClient)
        co_return std::nullopt;
    // Taken out as it is thrown, so a fault of a background read surfaces once and the following
    // sample works again.
    if (const std::exception_ptr fault = std::exchange(m_latencyFault, {}))
        std::rethrow_exception(fault);
    _startLatencyReadWhenDue();

    const QPointer<ConnectedXraySampler> self(this);
    const auto client =
        std::make_shared<HttpClient>(m_clock, ProxyChoice::direct, 0, HttpLimits{trafficReadLimit, std::nullopt});
    m_trafficClient = client;
    // Closing the client on a timeout also ends the abandoned read, which would otherwise go on in
    // the background.
    auto read =
        co_await settle(withTimeout(m_clock, trafficReadLimit, readMetricsAnswer(client, m_metricsUrl), [client] {
            client->forceClose();
            return std::make_exception_ptr(ProbeTimeout(trafficReadLimit));
        }));
    client->forceClose();
    if (!self)
        co_return std::nullopt;
    // Released before a failure can be rethrown; left set, it would make each later sample return
    // nothing.
    m_trafficClient.reset();
    // A timeout or other ordinary probe failure passes on, and the sample then carries the latency
    // without rates.
    if (!read.ok() && !isProbeFailure(read.failure()))
        read.rethrow();
    if (m_closed)
        co_return std::nullopt;

    std::optional<XrayTrafficSample> current;
    // Stamped once the answer is in, so the time between two stamps includes any difference in how
    // long the reads took.
    if (read.ok() && read.value())
        current = XrayTrafficSample::fromMetrics(*read.value(), _elapsed());
    // A bad reading breaks the chain: the next good one has nothing to compare with.
    const std::optional<XrayTrafficSample> previous = std::exchange(m_lastTraffic, current);
    // Rates need two good readings in a row, so the first sample has none.
    const std::optional<XrayTrafficRates> rates =
        previous && current ? current->ratesSince(*previous) : std::optional<XrayTrafficRates>();
    ConnectedXrayStats stats{_shownLatency(), std::nullopt, std::nullopt};
    if (rates) {
        stats.uplinkMbps = rates->uplinkMbps;
        stats.downlinkMbps = rates->downlinkMbps;
    }
    co_return stats;
}

void ConnectedXraySampler::close()
{
    // Set before the clients are closed, so that the reads this wakes find it and store nothing.
    // Calling close again is harmless, as the destructor may do after the owner did.
    m_closed = true;
    if (m_trafficClient)
        m_trafficClient->forceClose();
    if (m_latencyClient)
        m_latencyClient->forceClose();
}

void ConnectedXraySampler::_startLatencyReadWhenDue()
{
    const Milliseconds now = m_clock.elapsed();
    // With a read begun at 20 s that ends at 26 s, the first sample at 30 s or later starts the
    // next.
    if (m_latencyClient || (m_latencyStartedAt && now - *m_latencyStartedAt < latencyReadInterval))
        return;
    m_latencyStartedAt = now;
    m_latencyClient = createNodeLatencyClient(m_clock, m_latencyPort);
    const QPointer<ConnectedXraySampler> self(this);
    // Nobody waits for this read, so its fault is kept for the next sample() to throw.
    runDetached(_readLatency(m_latencyClient), [self](std::exception_ptr fault) {
        if (self)
            self->m_latencyFault = fault;
    });
}

QCoro::Task<void> ConnectedXraySampler::_readLatency(std::shared_ptr<ProbeClient> client)
{
    const QPointer<ConnectedXraySampler> self(this);
    // Taken while the sampler surely exists; after the wait m_clock may no longer be reachable
    // through it.
    Clock &clock = m_clock;
    auto measured =
        co_await settle(withTimeout(clock, latencyReadLimit, measureLatency(m_sampleLatency, client), [client] {
            client->forceClose();
            return std::make_exception_ptr(ProbeTimeout(latencyReadLimit));
        }));
    client->forceClose();
    // Frees the slot before any rethrow, so a fault does not prevent the next latency read.
    if (self && self->m_latencyClient == client)
        self->m_latencyClient.reset();
    if (!measured.ok() && !isProbeFailure(measured.failure()))
        measured.rethrow();
    if (!self || self->m_closed)
        co_return;
    if (measured.ok()) {
        self->m_lastLatencyMs = measured.value();
        self->m_latencyMeasuredAt = clock.elapsed();
    } else {
        // A failed probe removes the old value at once instead of letting it show for the rest of
        // its 15 seconds.
        self->m_lastLatencyMs.reset();
    }
}

std::optional<int> ConnectedXraySampler::_shownLatency() const
{
    // A value exactly 15 s old is still shown.
    if (!m_latencyMeasuredAt || m_clock.elapsed() - *m_latencyMeasuredAt > latencyShownFor)
        return std::nullopt;
    return m_lastLatencyMs;
}

Microseconds ConnectedXraySampler::_elapsed() const
{
    // The clock counts whole milliseconds; a sample is taken every two seconds.
    return std::chrono::duration_cast<Microseconds>(m_clock.elapsed() - m_createdAt);
}

} // namespace tavrin
