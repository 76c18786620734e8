#pragma once

#include <QElapsedTimer>

class QQuickWindow;

namespace tavrin::host {

// Developer measurement of start-up: with TAVRIN_STARTUP_PROBE set, the host
// prints the time from process start to the first rendered frame and the
// resident memory after it, then quits. Without it, nothing happens.
class StartupProbe {
public:
    StartupProbe();
    void watch(QQuickWindow *window);

private:
    QElapsedTimer m_sinceStart;
    bool m_enabled;
};

} // namespace tavrin::host
