#include "startup_probe.h"

#include "process_figures.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace tavrin::host {

namespace {

// Until the screens are signed in, the window shows the login screen; the
// frame only counts once it is there and laid out, not an empty window.
bool showsLoginScreen(const QQuickWindow *window)
{
    const auto *login = window->findChild<QQuickItem *>(QStringLiteral("loginScreen"));
    return login && login->isVisible() && login->width() > 0 && login->height() > 0;
}

} // namespace

StartupProbe::StartupProbe() : m_enabled(qEnvironmentVariableIsSet("TAVRIN_STARTUP_PROBE"))
{
    m_sinceMain.start();
}

void StartupProbe::watch(QQuickWindow *window)
{
    if (!m_enabled)
        return;
    m_windowMs = m_sinceMain.elapsed();
    // Both signals come from the thread that renders (the render thread where
    // there is one): what a frame shows is read while the window's thread
    // waits for its synchronisation, and the clocks right at its swap. The
    // report is written back on the window's thread.
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [this, window] { m_loginInFrame = showsLoginScreen(window); }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [this, window] {
            if (!m_loginInFrame || m_swapSeen)
                return;
            m_swapSeen = true;
            const auto sinceStart = timeSinceProcessStart();
            const qint64 sinceMainMs = m_sinceMain.elapsed();
            // The memory too is read at the swap: the work the first frame
            // sets off runs on later turns and is no part of it.
            const auto kib = residentKib();
            QMetaObject::invokeMethod(window, [=, this] { report(sinceStart, sinceMainMs, kib); });
        },
        Qt::DirectConnection);
}

void StartupProbe::report(std::optional<std::chrono::microseconds> sinceStart, qint64 sinceMainMs,
                          std::optional<long long> kib) const
{
    const double startMs = sinceStart ? double(sinceStart->count()) / 1000.0 : -1.0;
    std::fprintf(stderr, "startup-probe process-start-ms %.1f main-ms %lld window-ms %lld rss-kib %lld\n", startMs,
                 static_cast<long long>(sinceMainMs), static_cast<long long>(m_windowMs), kib.value_or(-1));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace tavrin::host
