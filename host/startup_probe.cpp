#include "startup_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace tavrin::host {

namespace {

// Resident set size in KiB, where the OS tells it cheaply.
long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

StartupProbe::StartupProbe() : m_enabled(qEnvironmentVariableIsSet("TAVRIN_STARTUP_PROBE"))
{
    m_sinceStart.start();
}

void StartupProbe::watch(QQuickWindow *window)
{
    if (!m_enabled)
        return;
    const qint64 started = m_sinceStart.elapsed();
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [this, started] {
        const qint64 firstFrame = m_sinceStart.elapsed();
        std::fprintf(stderr, "first-frame-ms %lld window-ms %lld rss-kib %ld\n", static_cast<long long>(firstFrame),
                     static_cast<long long>(started), residentKib());
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }, Qt::SingleShotConnection);
}

} // namespace tavrin::host
