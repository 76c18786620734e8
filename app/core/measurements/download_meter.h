#pragma once

#include <support/clock.h>

#include <optional>

namespace tavrin {

// Throughput of one download on the client's clock, from the moment it is
// made: megabits per second as bytes x 8 / elapsed microseconds.
class DownloadMeter {
public:
    // A download stops being sampled on the way once this much has arrived.
    static constexpr qint64 sampledBytesLimit = 2 * 1024 * 1024;

    explicit DownloadMeter(Clock &clock);

    // Counts `bytes` more; a running sample when one is due (the first 200 ms
    // after the start, then 200 ms after the last) and less than
    // sampledBytesLimit has arrived so far.
    std::optional<double> add(qint64 bytes);
    // The throughput of everything so far.
    double throughput() const;
    qint64 total() const { return m_total; }

private:
    Clock &m_clock;
    Milliseconds m_start;
    Milliseconds m_nextSample;
    qint64 m_total = 0;
};

} // namespace tavrin
