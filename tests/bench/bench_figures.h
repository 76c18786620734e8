#pragma once

#include <fake_core_script.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavrin::test {

// Milliseconds on the clock the stand-in core stamps its records with.
inline qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The time `timer` has run, in milliseconds with a fraction.
inline double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// A series of measurements, read back by rank.
struct Figures {
    QList<double> values;

    // The value at `share` (0.5 the median, 1.0 the worst) of the sorted series.
    double at(double share) const
    {
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const auto index = qsizetype(std::ceil(share * double(sorted.size()))) - 1;
        return sorted[std::clamp<qsizetype>(index, 0, sorted.size() - 1)];
    }
};

// One table row: median, 95th percentile and worst of `figures`.
inline void printRow(const char *what, const Figures &figures)
{
    qInfo("  %-44s %8.1f %8.1f %8.1f", what, figures.at(0.5), figures.at(0.95), figures.at(1.0));
}

// The longest gap between two turns of the event loop of the thread that
// made it (the client's) while it lives, less the 1 ms the timer asks for.
class StallMeter {
public:
    StallMeter()
    {
        m_since.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, elapsedMs(m_since) - 1);
            m_since.restart();
        });
        m_timer.start(1);
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// The records of the starts since the last call. They are removed once read,
// so that reading stays cheap over hundreds of cycles.
inline QList<CoreStartRecord> takeRecords(const FakeCoreScript &script)
{
    const auto records = script.records();
    QDir(QDir(script.directory()).filePath(QLatin1String(coreRecordsDirectory))).removeRecursively();
    return records;
}

} // namespace tavrin::test
