/*
 * Counts the bytes of one download and turns them into a running or final rate.
 */
#include "download_meter.h"

namespace tavrin {

using namespace std::chrono_literals;

namespace {
constexpr auto sampleInterval = 200ms;
}

DownloadMeter::DownloadMeter(Clock &clock)
    : m_clock(clock), m_start(clock.elapsed()), m_nextSample(m_start + sampleInterval)
{
}

std::optional<double> DownloadMeter::add(qint64 bytes)
{
    m_total += bytes;
    const Milliseconds now = m_clock.elapsed();
    if (now < m_nextSample || m_total >= sampledBytesLimit)
        return std::nullopt;
    // Counted from now, not from the missed due time: a chunk at 950 ms makes the next sample due
    // at 1150 ms, without a catch-up burst.
    m_nextSample = now + sampleInterval;
    return throughput();
}

double DownloadMeter::throughput() const
{
    const qint64 micros = std::chrono::microseconds(m_clock.elapsed() - m_start).count();
    return double(m_total) * 8.0 / double(std::max<qint64>(micros, 1));
}

} // namespace tavrin
