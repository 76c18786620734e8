// What node tests cost on this machine: an all-node run over a hundred fake
// nodes, each leaving from its own address after its own delay (wall time,
// the longest stall of the event loop, instances at once, memory
// over ten runs), runs stopped at random points, and the automatic connection
// over 31 and 100 nodes. The state's clock follows the wall clock.
// Run in an optimised build on a quiet machine (see README.md):
//   cmake --preset bench && cmake --build --preset bench --target bench_node_tests
//   build/bench/tests/bench/bench_node_tests
// It fails (non-zero exit) when a figure misses its bound.
#include "bench_drive.h"
#include "bench_figures.h"

#include <run_task.h>
#include <server_thread.h>
#include <test_ca.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

constexpr int allNodes = 100;
constexpr int memoryRuns = 10;
constexpr int stoppedRuns = 50;
constexpr double wallBoundMs = 30'000;
constexpr double stallBoundMs = 50;
constexpr double growthBoundMb = 20;
constexpr int automaticInstanceBound = 16;

QStringList nodeIds(int count)
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids << QStringLiteral("n%1").arg(i);
    return ids;
}

// A client whose nodes each have a fake node of their own, answering after
// 0-150 ms. The controller, the probe endpoints and the nodes serve from a
// thread of their own, so that the stalls measured are the client's.
struct NodeWorld {
    ConnectionClient c;
    ServerThread servers;

    explicit NodeWorld(int count) : c(nodeIds(count))
    {
        QRandomGenerator random(count);
        for (const QString &id : nodeIds(count))
            c.rig->addNode(id).setAnswerDelay(std::chrono::milliseconds(random.bounded(150)));
        servers.host(c.controller);
        servers.host(c.rig->probes.server());
        servers.host(c.rig->node);
        for (const auto &[id, node] : c.rig->addedNodes)
            servers.host(*node);
    }
};

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return double(fields.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The most instances alive at once among `records`.
int mostAlive(const QList<CoreStartRecord> &records)
{
    int most = 0;
    for (const CoreStartRecord &record : records)
        most = std::max(most, instancesAliveAt(records, record.startedAtMs));
    return most;
}

int aliveProcesses(const QList<qint64> &processIds)
{
    return int(std::count_if(processIds.begin(), processIds.end(), processAlive));
}

void collect(QList<qint64> &processIds, const QList<CoreStartRecord> &records)
{
    for (const CoreStartRecord &record : records)
        processIds << record.processId;
}

} // namespace

class NodeTestsBenchmark : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void allNodeRunsOfAHundredNodes()
    {
        NodeWorld w(allNodes);
        ConnectionClient &c = w.c;
        Figures wall, stall, instances, memory;
        double memoryAfterFirst = 0;
        int passed = 0;
        for (int run = 0; run < memoryRuns; ++run) {
            StallMeter meter;
            QElapsedTimer timer;
            timer.start();
            const Completion<void> done = startTask(c.state().measureAllNodes());
            QVERIFY(drive(
                c, [&] { return done.isSettled(); }, 120s));
            wall.values << elapsedMs(timer);
            stall.values << meter.longestMs();
            instances.values << mostAlive(takeRecords(c.rig->script));
            passed = 0;
            for (const QString &id : nodeIds(allNodes))
                passed += c.state().directTestStatus(id) == DirectTestStatus::passed;
            memory.values << residentMb();
            if (run == 0)
                memoryAfterFirst = memory.values.last();
        }
        const double growth = residentMb() - memoryAfterFirst;
        qInfo("node tests, %d all-node runs of %d fake nodes with exit checks:", memoryRuns, allNodes);
        qInfo("  %-44s %8d", "nodes passed in the last run", passed);
        qInfo("  %-44s %8.1f", "resident MB after the first run", memoryAfterFirst);
        qInfo("  %-44s %8.1f", "growth to the end of the tenth, MB (<= 20)", growth);
        QStringList series;
        for (double mb : memory.values)
            series << QString::number(mb, 'f', 1);
        qInfo("  resident MB after each run: %s", qPrintable(series.join(QLatin1Char(' '))));
        qInfo("  %-44s %8s %8s %8s", "", "median", "p95", "max");
        printRow("wall time, ms (<= 30000)", wall);
        printRow("longest event-loop stall, ms (<= 50)", stall);
        printRow("instances alive at once (<= 6)", instances);
        QCOMPARE(passed, allNodes);
        QVERIFY(wall.at(1.0) <= wallBoundMs);
        QVERIFY(stall.at(1.0) <= stallBoundMs);
        QVERIFY(growth <= growthBoundMb);
        QVERIFY(instances.at(1.0) <= 6);
    }

    // A stop clicked at a random moment of a run: whatever was started by
    // then must be gone once the stop has finished.
    void runsStoppedAtRandomPointsLeaveNothing()
    {
        NodeWorld w(30);
        ConnectionClient &c = w.c;
        QRandomGenerator random(20261215);
        QList<qint64> processIds;
        Figures stopToDone;
        int leftAfterStop = 0;
        for (int run = 0; run < stoppedRuns; ++run) {
            const Completion<void> done = startTask(c.state().measureAllNodes());
            QElapsedTimer timer;
            timer.start();
            const qint64 stopAt = random.bounded(3000);
            drive(c, [&] { return done.isSettled() || timer.elapsed() >= stopAt; });
            QElapsedTimer stopping;
            stopping.start();
            const Completion<void> stop = startTask(c.state().stopMeasurements());
            QVERIFY(drive(c, [&] { return stop.isSettled() && done.isSettled(); }));
            stopToDone.values << elapsedMs(stopping);
            const auto records = takeRecords(c.rig->script);
            leftAfterStop += instancesAliveAt(records, wallMs());
            collect(processIds, records);
        }
        qInfo("node tests, %d all-node runs of 30 nodes stopped at random points:", stoppedRuns);
        qInfo("  %-44s %8lld", "checks and instances started", qint64(processIds.size()));
        qInfo("  %-44s %8d", "instances alive right after their stop", leftAfterStop);
        qInfo("  %-44s %8d", "checks and instances alive at the end", aliveProcesses(processIds));
        qInfo("  %-44s %8s %8s %8s", "", "median", "p95", "max");
        printRow("stop clicked to the run ended, ms", stopToDone);
        QCOMPARE(leftAfterStop, 0);
        QCOMPARE(aliveProcesses(processIds), 0);
    }

    // The automatic connection tests every candidate with quick limits, at
    // most 16 instances at a time, then connects to the best.
    void automaticConnection_data()
    {
        QTest::addColumn<int>("nodes");
        QTest::newRow("31 nodes") << 31;
        QTest::newRow("100 nodes") << 100;
    }

    void automaticConnection()
    {
        QFETCH(int, nodes);
        NodeWorld w(nodes);
        ConnectionClient &c = w.c;
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        const Completion<void> done = startTask(c.state().connectAutomatically());
        QVERIFY(drive(
            c, [&] { return done.isSettled(); }, 120s));
        const double wallTime = elapsedMs(timer);
        const auto records = takeRecords(c.rig->script);
        const int most = mostAlive(records);
        qInfo("automatic connection over %d fake nodes:", nodes);
        qInfo("  %-44s %8.0f", "click to connected, ms", wallTime);
        qInfo("  %-44s %8d", "instances alive at once (<= 16, and 1 core)", most);
        qInfo("  %-44s %8.1f", "longest event-loop stall, ms (<= 50)", meter.longestMs());
        QCOMPARE(c.state().connection().phase(), ConnectionPhase::connected);
        QVERIFY(most <= automaticInstanceBound + 1);
        QVERIFY(meter.longestMs() <= stallBoundMs);
    }
};

QTEST_GUILESS_MAIN(NodeTestsBenchmark)
#include "bench_node_tests.moc"
