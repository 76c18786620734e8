#include <core/measurements/download_meter.h>
#include <manual_clock.h>

#include <QTest>

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

struct Step {
    int afterMs; // virtual time that passes before the chunk arrives
    qint64 bytes;
};

} // namespace

class DownloadMeterTest : public QObject {
    Q_OBJECT

private slots:
    // Running samples: due 200 ms after the start, then 200 ms after the last
    // one, and none once 2 MiB have arrived.
    void runningSamples_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<double>>("samples"); // 0 where no sample is due
        QTest::newRow("first due at 200 ms")
            << QList<Step>{{0, 100}, {199, 100}, {1, 100}} << QList<double>{0, 0, 300.0 * 8 / 200000};
        QTest::newRow("next due 200 ms after a sample") << QList<Step>{{250, 1000}, {199, 1000}, {1, 1000}}
                                                        << QList<double>{1000.0 * 8 / 250000, 0, 3000.0 * 8 / 450000};
        QTest::newRow("none once 2 MiB arrived") << QList<Step>{{0, 2097151}, {250, 1}} << QList<double>{0, 0};
        QTest::newRow("one byte short of 2 MiB")
            << QList<Step>{{0, 2097150}, {250, 1}} << QList<double>{0, 2097151.0 * 8 / 250000};
    }

    void runningSamples()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<double>, samples);
        ManualClock clock;
        clock.advance(5s); // the meter's start, not the clock's, counts
        DownloadMeter meter(clock);
        QList<double> reported;
        for (const Step &step : steps) {
            clock.advance(Milliseconds(step.afterMs));
            reported.append(meter.add(step.bytes).value_or(0));
        }
        QCOMPARE(reported, samples);
    }

    void throughputOfNoElapsedTimeTakesOneMicrosecond()
    {
        ManualClock clock;
        DownloadMeter meter(clock);
        meter.add(1000);
        QCOMPARE(meter.throughput(), 8000.0);
    }
};

QTEST_GUILESS_MAIN(DownloadMeterTest)
#include "test_download_meter.moc"
