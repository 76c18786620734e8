#pragma once

#include <QElapsedTimer>

#include <chrono>
#include <optional>

class QQuickWindow;

namespace tavrin::host {

// Developer measurement of start-up: with TAVRIN_STARTUP_PROBE set, the host
// prints, at the first rendered frame that shows the login screen, the time
// since the process started (and since main) and the resident memory, then
// quits. Without it, nothing happens. Constructed first thing in main.
class StartupProbe {
public:
    StartupProbe();
    void watch(QQuickWindow *window);

private:
    void report(std::optional<std::chrono::microseconds> sinceStart, qint64 sinceMainMs,
                std::optional<long long> kib) const;

    QElapsedTimer m_sinceMain;
    qint64 m_windowMs = 0;
    bool m_enabled;
    // Whether the frame being rendered shows the login screen, and whether
    // such a frame was swapped already; touched only by the rendering thread.
    bool m_loginInFrame = false;
    bool m_swapSeen = false;
};

} // namespace tavrin::host
