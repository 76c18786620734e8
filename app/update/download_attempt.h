#pragma once

#include <support/clock.h>
#include <support/http_client.h>

#include <memory>
#include <set>

namespace tavrin {

// The most time one package download may take, all its transfers and
// pauses together.
inline constexpr Milliseconds downloadBudget = std::chrono::minutes(45);

// One set of transfers of a download that stop together: the two halves of a
// split download, or the one whole-file transfer. Cancelling it force-closes
// every client it has open, so their transfers fail at once instead of
// waiting for the next chunk.
class DownloadAttempt {
public:
    // An attempt of the download whose stopwatch read `startedAt` on `clock`
    // when it began; every attempt of one download shares that reading.
    DownloadAttempt(Clock &clock, Milliseconds startedAt) : m_clock(clock), m_startedAt(startedAt) {}

    Clock &clock() const { return m_clock; }
    // What is left of the download's budget; zero or less once used up.
    Milliseconds budgetLeft() const { return downloadBudget - (m_clock.elapsed() - m_startedAt); }

    bool cancelled() const { return m_cancelled; }
    // Marks the attempt cancelled and force-closes every client it has open.
    void cancel();

    // A new update client that the attempt holds open until close(); when
    // the attempt is already cancelled, the client comes back closed.
    std::shared_ptr<HttpClient> open();
    // Force-closes `client` and lets go of it.
    void close(const std::shared_ptr<HttpClient> &client);

private:
    Clock &m_clock;
    Milliseconds m_startedAt;
    bool m_cancelled = false;
    std::set<std::shared_ptr<HttpClient>> m_clients;
};

} // namespace tavrin
