// What the client state's connection flow costs a user and whether it holds
// up over hundreds of connections: cores killed under a connection and brought
// back by the reconnect, disconnects at every phase of an attempt, and the
// time from a click to the published connection beyond what the core and the
// node themselves take. The state runs on its manual clock, which here follows
// the wall clock while real I/O runs and skips the reconnect back-off.
// Run in an optimised build on a quiet machine (see README.md):
//   cmake --preset bench && cmake --build --preset bench --target bench_connection_flow
//   build/bench/tests/bench/bench_connection_flow
// It fails (non-zero exit) when a figure misses its bound.
#include "bench_drive.h"
#include "bench_figures.h"

#include <connection_client.h>
#include <vpn_state_probe.h>

#include <support/child_process.h>

#include <QEventLoop>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <optional>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

constexpr int reconnectCycles = 200;
constexpr int phaseDisconnects = 100;
constexpr int timedConnects = 30;
constexpr double overheadBound = 100;

ConnectionPhase phaseOf(ConnectionClient &c)
{
    return c.state().connection().phase();
}

// The newest start in `mode` among `records` that began at `sinceMs` or later.
const CoreStartRecord *newest(const QList<CoreStartRecord> &records, const char *mode, qint64 sinceMs = 0)
{
    const CoreStartRecord *found = nullptr;
    for (const CoreStartRecord &record : records) {
        if (record.mode == QLatin1String(mode) && record.startedAtMs >= sinceMs
            && (!found || record.startedAtMs >= found->startedAtMs))
            found = &record;
    }
    return found;
}

// Disconnects and waits for the clean-up; false when it did not end.
bool disconnectFully(ConnectionClient &c)
{
    const Completion<void> done = startTask(c.state().disconnect());
    return drive(c, [&] { return done.isSettled(); }) && phaseOf(c) == ConnectionPhase::disconnected;
}

} // namespace

class ConnectionFlowBenchmark : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // Connect, kill the core, let the reconnect bring it back, disconnect;
    // in the foreground, so statistics and catalog polls run alongside.
    void killedCoresAreBroughtBackAndNothingIsLeft()
    {
        ConnectionClient c({"n1"});
        const int catalogs = c.controller.count("/v1/catalog");
        c.client.binding.moveTo(LifecycleState::resumed);
        QVERIFY(spinUntil([&] { return c.controller.count("/v1/catalog") > catalogs; }));
        spinUntil([&] { return c.clock().pendingTimers() == 2; }, 5s);
        const int timersBefore = c.clock().pendingTimers();
        QSignalSpy failures(&c.state().core(), &DesktopXray::failures);
        int publications = 0;
        QObject context;
        QObject::connect(&c.state(), &VpnState::changed, &context, [&, last = phaseOf(c)]() mutable {
            if (phaseOf(c) == ConnectionPhase::connected && last != ConnectionPhase::connected)
                ++publications;
            last = phaseOf(c);
        });
        QList<qint64> processIds;
        Figures cycle, lossToBack, timersAfterCycle, timersSecondAfterCycle;
        for (int run = 0; run < reconnectCycles; ++run) {
            QElapsedTimer timer;
            timer.start();
            const Completion<void> connect = startTask(c.state().connect(c.node("n1")));
            QVERIFY(drive(c, [&] { return connect.isSettled(); }));
            QCOMPARE(phaseOf(c), ConnectionPhase::connected);
            const auto records = takeRecords(c.rig->script);
            const CoreStartRecord *core = newest(records, "run");
            QVERIFY(core);
            const int published = publications;
            QElapsedTimer lost;
            lost.start();
            QCOMPARE(::kill(pid_t(core->processId), SIGKILL), 0);
            QVERIFY2(drive(c, [&] { return publications == published + 1; }), "the reconnect did not publish");
            lossToBack.values << elapsedMs(lost);
            QVERIFY(disconnectFully(c));
            cycle.values << elapsedMs(timer);
            timersAfterCycle.values << c.clock().pendingTimers();
            // Limits of the work just ended may still be armed for a moment;
            // a second with nothing in flight lets them lapse, and then only
            // what was there before the first cycle may be left.
            c.clock().advance(1s);
            spinUntil([&] { return c.clock().pendingTimers() == timersBefore; }, 2s);
            timersSecondAfterCycle.values << c.clock().pendingTimers();
            if ((run + 1) % 50 == 0)
                qInfo("  %d cycles done", run + 1);
            for (const auto &list : {records, takeRecords(c.rig->script)}) {
                for (const CoreStartRecord &record : list)
                    processIds << record.processId;
            }
        }
        runEventsFor();
        const int alive = int(std::count_if(processIds.begin(), processIds.end(), processAlive));
        qInfo("connection flow, %d cycles of connect, killed core, reconnect, disconnect:", reconnectCycles);
        qInfo("  %-44s %8lld", "core failures reported", qint64(failures.size()));
        qInfo("  %-44s %8d", "publications (connects and reconnects)", publications);
        qInfo("  %-44s %8lld", "checks and cores started", qint64(processIds.size()));
        qInfo("  %-44s %8d", "checks and cores alive afterwards", alive);
        qInfo("  %-44s %8d (before the first cycle %d)", "clock timers armed a second after a cycle, max",
              int(timersSecondAfterCycle.at(1.0)), timersBefore);
        qInfo("  %-44s %8d (max %d)", "clock timers armed right after a disconnect, median",
              int(timersAfterCycle.at(0.5)), int(timersAfterCycle.at(1.0)));
        qInfo("  %-44s %8s %8s %8s", "ms", "median", "p95", "max");
        printRow("a whole cycle", cycle);
        printRow("killed core to the reconnect published", lossToBack);
        QCOMPARE(failures.size(), reconnectCycles);
        QCOMPARE(publications, 2 * reconnectCycles);
        QCOMPARE(alive, 0);
        QCOMPARE(c.clock().pendingTimers(), timersBefore);
        QCOMPARE(timersSecondAfterCycle.at(0.0), double(timersBefore));
        QCOMPARE(timersSecondAfterCycle.at(1.0), double(timersBefore));
        QVERIFY(!VpnStateProbe::connection(c.state()).reconnect().intent);
    }

    // A disconnect arriving, as a click does, on the event loop's next turn
    // after the state showed a phase picked at random. Whatever the phase,
    // the attempt must drop its result: connected never follows stopping.
    void connectedNeverFollowsStopping()
    {
        ConnectionClient c({"n1"});
        const QList<ConnectionPhase> targets{ConnectionPhase::authorizing, ConnectionPhase::preparing,
                                             ConnectionPhase::connecting, ConnectionPhase::verifying,
                                             ConnectionPhase::connected};
        const char *const names[] = {"authorizing", "preparing", "connecting", "verifying", "connected"};
        QRandomGenerator random(20261215);
        QMap<ConnectionPhase, int> picked, hit;
        int connectedAfterStopping = 0, leftOver = 0, notices = 0;
        for (int run = 0; run < phaseDisconnects; ++run) {
            const ConnectionPhase target = targets[random.bounded(int(targets.size()))];
            QList<ConnectionPhase> phases{phaseOf(c)};
            std::optional<ConnectionPhase> askedIn;
            Completion<void> disconnect;
            QObject context;
            QObject::connect(&c.state(), &VpnState::changed, &context, [&] {
                if (phases.last() != phaseOf(c))
                    phases << phaseOf(c);
                if (phaseOf(c) != target || askedIn)
                    return;
                askedIn = target;
                QMetaObject::invokeMethod(
                    &context,
                    [&] {
                        askedIn = phaseOf(c);
                        disconnect = startTask(c.state().disconnect());
                    },
                    Qt::QueuedConnection);
            });
            const Completion<void> connect = startTask(c.state().connect(c.node("n1")));
            QVERIFY(drive(c, [&] { return connect.isSettled() && disconnect.isSettled(); }));
            ++picked[target];
            ++hit[*askedIn];
            const auto stopping = phases.indexOf(ConnectionPhase::stopping);
            QVERIFY(stopping >= 0);
            connectedAfterStopping += phases.indexOf(ConnectionPhase::connected, stopping) >= 0;
            notices += c.state().notice().has_value();
            const auto records = takeRecords(c.rig->script);
            leftOver += int(std::count_if(records.begin(), records.end(),
                                          [](const CoreStartRecord &r) { return processAlive(r.processId); }));
            QCOMPARE(phaseOf(c), ConnectionPhase::disconnected);
        }
        qInfo("connection flow, %d disconnects at a random phase of a connect:", phaseDisconnects);
        qInfo("  %-16s %8s %12s", "phase", "picked", "clicked in");
        int elsewhere = phaseDisconnects;
        for (qsizetype index = 0; index < targets.size(); ++index) {
            qInfo("  %-16s %8d %12d", names[index], picked.value(targets[index]), hit.value(targets[index]));
            elsewhere -= hit.value(targets[index]);
        }
        qInfo("  %-16s %8s %12d", "another phase", "", elsewhere);
        qInfo("  %-44s %8d", "runs showing connected after stopping", connectedAfterStopping);
        qInfo("  %-44s %8d", "runs ending with a notice", notices);
        qInfo("  %-44s %8d", "checks and cores alive after their run", leftOver);
        QCOMPARE(connectedAfterStopping, 0);
        QCOMPARE(notices, 0);
        QCOMPARE(leftOver, 0);
    }

    // From the click to the published connection, less the core's own
    // starts (the configuration check and the core to its listeners) and
    // the exit probe's round trip through the node.
    void clickToPublishedOverhead()
    {
        ConnectionClient c({"n1"});
        Figures total, overhead, ownShare, bare, grant, check, checkToCore, coreToListening, listeningToVerifying,
            verifying, probe;
        for (int run = -1; run < timedConnects; ++run) {
            // What a process start alone costs here, next to each connect so
            // that both see the same load: the stand-in with no arguments
            // exits as soon as Qt is up. A connect starts two processes.
            ChildProcess idle(ProcessLaunch{
                QStringLiteral(TAVRIN_FAKE_CORE_PROGRAM), {}, QProcessEnvironment::systemEnvironment(), {}, false});
            QElapsedTimer idleTimer;
            idleTimer.start();
            runTask(idle.start());
            runTask(idle.exited());
            const double bareMs = elapsedMs(idleTimer);
            takeRecords(c.rig->script);
            QMap<ConnectionPhase, double> shownAt; // ms after the click each phase first showed
            QElapsedTimer timer;
            QObject context;
            QObject::connect(&c.state(), &VpnState::changed, &context, [&] {
                if (!shownAt.contains(phaseOf(c)))
                    shownAt.insert(phaseOf(c), elapsedMs(timer));
            });
            const qint64 clickedAt = wallMs();
            timer.start();
            const Completion<void> connect = startTask(c.state().connect(c.node("n1")));
            QVERIFY(drive(c, [&] { return connect.isSettled(); }));
            const double authorizedMs = shownAt.value(ConnectionPhase::preparing, -1);
            const double verifyingMs = shownAt.value(ConnectionPhase::verifying, -1);
            const double publishedMs = shownAt.value(ConnectionPhase::connected, -1);
            QVERIFY(authorizedMs >= 0 && verifyingMs >= 0 && publishedMs >= 0);
            const auto records = takeRecords(c.rig->script);
            const CoreStartRecord *checked = newest(records, "check", clickedAt);
            const CoreStartRecord *ran = newest(records, "run", clickedAt);
            const auto latency = c.state().connection().evidence()->latencyMs();
            QVERIFY(checked && checked->exitedAtMs && ran && ran->listeningAtMs && latency);
            QVERIFY(disconnectFully(c));
            if (run < 0)
                continue; // the first connect also pays for first uses
            const double checkMs = double(*checked->exitedAtMs - checked->startedAtMs);
            const double listeningMs = double(*ran->listeningAtMs - ran->startedAtMs);
            total.values << publishedMs;
            overhead.values << publishedMs - checkMs - listeningMs - double(*latency);
            // The two process starts belong to the core; what is left is the client's own.
            ownShare.values << overhead.values.last() - 2 * bareMs;
            bare.values << bareMs;
            grant.values << authorizedMs;
            check.values << checkMs;
            checkToCore.values << double(ran->startedAtMs - *checked->exitedAtMs);
            coreToListening.values << listeningMs;
            listeningToVerifying.values << double(clickedAt) + verifyingMs - double(*ran->listeningAtMs);
            verifying.values << publishedMs - verifyingMs;
            probe.values << double(*latency);
        }
        qInfo("connection flow, %d connects from the click to the published connection, ms:", timedConnects);
        qInfo("  %-44s %8s %8s %8s", "", "median", "p95", "max");
        printRow("click to published", total);
        printRow("  less the core's own start and the probe", overhead);
        printRow("    less two bare process starts (<= 100)", ownShare);
        printRow("  click to the grant in hand (preparing)", grant);
        printRow("  configuration check", check);
        printRow("  check ended to the core running", checkToCore);
        printRow("  core running to listening", coreToListening);
        printRow("  listening to verifying", listeningToVerifying);
        printRow("  verifying to published", verifying);
        printRow("    of which the exit probe's round trip", probe);
        printRow("a bare start and exit of the stand-in", bare);
        QVERIFY2(ownShare.at(0.5) <= overheadBound, qPrintable(QString::number(ownShare.at(0.5))));
    }
};

QTEST_GUILESS_MAIN(ConnectionFlowBenchmark)
#include "bench_connection_flow.moc"
