/*
 * Tests how VPN nodes are measured: how many grants and tests run at once, when each step times
 * out, and what a run leaves in the state. A client object bundles the state with a controller,
 * and in most tests also a scripted driver and a hand-moved clock. A test typically starts a run
 * as a task, spins the event loop until the controller or driver shows an expected count, then
 * ends tests or advances the clock and reads the outcome from the state. Some tests use the
 * state's own run methods; others start the candidate engine directly through EngineRun, where the
 * run options can be chosen.
 */
#include <connection_client.h>
#include <measurement_client.h>
#include <proxy_fetch.h>
#include <test_ca.h>
#include <test_signer.h>
#include <vpn_state_probe.h>

#include <build_settings.h>

#include <QTest>

// A data-driven test stores its columns in QVariants, so this type must be declared before it can
// serve as the "found" column further down.
Q_DECLARE_METATYPE(tavrin::NodeMeasurement)

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

using Results = OrderedMap<QString, MeasuredCandidate>;
using GrantFault = ScriptedController::GrantFault;

// With the defaults this is a result with a latency and an exit time but no speed, so sample(40)
// reads as a passed quick check. A third argument makes it a full test with a download.
NodeMeasurement sample(int latencyMs, std::optional<int> exitMs = 90, std::optional<double> mbps = std::nullopt)
{
    NodeMeasurement measurement;
    measurement.probeLatencyMs = latencyMs;
    measurement.exitLatencyMs = exitMs;
    measurement.downloadMbps = mbps;
    return measurement;
}

// Gives an empty string when no failure is recorded, so comparing with QString() checks that the
// node has not failed.
QString failureOf(const VpnState &state, const QString &id)
{
    const QString *text = state.measurements().measurementFailures().find(id);
    return text ? *text : QString();
}

QList<NodeEntry> nodesOf(const MeasurementClient &c, const QStringList &ids)
{
    QList<NodeEntry> nodes;
    for (const QString &id : ids)
        nodes << c.node(id);
    return nodes;
}

// The engine run on its own, through a controller client whose own limits
// sit on a clock that never moves, so that only the engine's limits show.
struct EngineRun {
    // Declared before api because api's initializer is given this clock: members are built in
    // declaration order and destroyed in reverse.
    ManualClock frozen;
    std::shared_ptr<ControllerApi> api;
    // Optional because the run can start only in the constructor body, once api has been given a
    // session.
    std::optional<Started<Results>> run;

    EngineRun(MeasurementClient &c, const QStringList &ids, bool quick, CandidateRunOptions options)
        : api(ControllerApi::create(frozen, c.controller.origin(), TestSigner::publicKeyText()))
    {
        // The new controller client starts without a session, so it takes over the one the state
        // already holds. The state must be signed in here, as the session is dereferenced
        // unchecked.
        api->restoreSession(*c.state().session().api()->session());
        // Grants are requested through the separate api, while failures and measurements still
        // land in the client's state, which is where the tests look for them.
        run.emplace(VpnStateProbe::measureCandidates(c.state(), nodesOf(c, ids), c.driver.driver(), api, quick,
                                                     std::move(options)));
    }
    // Runs the event loop until the run has ended, so a test that drives the clock or driver by
    // hand must bring the run to its end first or it waits here.
    Results results() { return runTask(run->done.wait()); }
};

// Builds "n1" up to "n<count>", the ids under which a MeasurementClient made with the same count
// offers its nodes.
QStringList numbered(int count)
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids << QStringLiteral("n%1").arg(i);
    return ids;
}

// Ends every test that runs, and the ones the gates let start after them.
void finishAll(ScriptedMeasurementDriver &driver)
{
    // Ending one test can free a slot for a waiting one, so a single pass is not enough.
    // startedNodes() also keeps nodes whose test is already over, hence the running check before
    // each finish.
    while (driver.alive() > 0) {
        for (const QString &id : driver.startedNodes()) {
            if (driver.running(id))
                driver.finish(id, sample(40));
        }
    }
}

} // namespace

class TestVpnStateMeasurement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // Through the real driver, each node behind a fake node of its own: the
    // tests run beside the user's core, which is neither restarted nor
    // interrupted, and every node proves its own exit.
    void anAllNodeRunLeavesTheUsersConnectionCarryingTraffic()
    {
        const QStringList ids = numbered(4);
        ConnectionClient c(ids);
        for (const QString &id : ids.mid(1))
            c.rig->addNode(id);
        Started<void> connect(c.state().connect(c.node("n1")));
        QVERIFY(runUntil(
            c, [&] { return connect.finished(); }, 120s));
        QCOMPARE(c.state().connection().phase(), ConnectionPhase::connected);
        // Process id, connection generation and proxy port are taken before the run, as the
        // baseline that the checks after it compare with.
        const qint64 userCore = c.rig->lastCorePid();
        const int generation = c.state().connection().connectionGeneration();
        const auto port = quint16(*c.state().connection().evidence()->localProxyPort());
        const QString url = QStringLiteral("https://%1/__down?bytes=16").arg(build::downloadTestHost);

        Started<void> run(c.state().measureAllNodes());
        int servedDuringRun = 0;
        // This condition also does the probing: each time runUntil evaluates it while tests are
        // still queued, it sends a request through the user's own proxy and counts the answers
        // with status 200. A count above zero therefore proves that traffic flowed during the run
        // and not just before or after it.
        const auto servingUntilTheRunEnds = [&] {
            if (!c.state().measurements().queuedTests().isEmpty())
                servedDuringRun += statusThrough(port, url) == 200;
            return run.finished();
        };
        QVERIFY(runUntil(c, servingUntilTheRunEnds, 120s));
        QVERIFY(servedDuringRun > 0);
        for (const QString &id : ids)
            QCOMPARE(c.state().directTestStatus(id), DirectTestStatus::passed);
        // An unchanged phase and generation rule out a reconnect, and the live process with a
        // single start record rules out a restart of the user's core.
        QCOMPARE(c.state().connection().phase(), ConnectionPhase::connected);
        QCOMPARE(c.state().connection().connectionGeneration(), generation);
        QVERIFY(processAlive(userCore));
        QCOMPARE(statusThrough(port, url), 200);
        const auto records = c.rig->script.records();
        QCOMPARE(std::count_if(records.begin(), records.end(),
                               [&](const CoreStartRecord &r) { return r.processId == userCore; }),
                 1);
    }

    void anAllNodeRunAsksForFourGrantsAndRunsSixTestsAtATime()
    {
        // Every grant is held at first, so the run stalls at its first gate and the number of
        // requests in flight shows how wide that gate is.
        MeasurementClient c(10);
        for (const QString &id : numbered(10))
            c.controller.grantFaults.insert(id, GrantFault::held);
        Started<void> run(c.state().measureAllNodes());
        QVERIFY(spinUntil([&] { return c.controller.grantsInFlight() == 4; }));
        // Gives a fifth request time to arrive. Without this pause the count of four would be read
        // before a gate that is too wide could show itself.
        runEventsFor();
        QCOMPARE(c.grantRequests(), 4);

        // Releasing just one held grant brings the number in flight from four to three, so exactly
        // one more request may leave, the fifth in total.
        const auto lastAsked = c.controller.lastBody("/v1/connect/grants")["node_id"].get<std::string>();
        c.controller.releaseGrants(QString::fromStdString(lastAsked));
        QVERIFY(spinUntil([&] { return c.grantRequests() == 5; }));
        // The faults are cleared before the release, because the requests that the release lets
        // out would otherwise be held in their turn.
        c.controller.grantFaults.clear();
        c.controller.releaseGrants();
        // All ten grants have been asked for but only six tests are alive, so the other four nodes
        // are waiting at the second gate, the one for tests.
        QVERIFY(spinUntil([&] { return c.grantRequests() == 10 && c.driver.alive() == 6; }));
        runEventsFor();
        QCOMPARE(c.driver.started(), 6);

        finishAll(c.driver);
        QVERIFY(spinUntil([&] { return run.finished(); }));
        // These are peaks over the whole run, so they also cover the moments between the checks
        // above.
        QCOMPARE(c.controller.mostGrantsInFlight(), 4);
        QCOMPARE(c.driver.mostAlive(), 6);
        for (const QString &id : numbered(10)) {
            QCOMPARE(c.state().directTestStatus(id), DirectTestStatus::passed);
            // Exit checks only: quick, without a download.
            QCOMPARE(c.driver.modeOf(id), std::make_pair(true, false));
        }
        QVERIFY(!c.state().measurements().measuringManually());
        QVERIFY(c.state().measurements().queuedTests().isEmpty());
    }

    // The rows fit 15 s for each started group of four nodes, the grant gate, plus 30 s for each
    // started group of six, the test gate, plus 15 s. Seven nodes give 2 x 15 + 2 x 30 + 15 = 105,
    // and ten give 3 x 15 + 2 x 30 + 15 = 120. A change to either gate or to a step's limit should
    // be weighed against these numbers.
    void anAllNodeRunHasADeadlineByItsSize_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("seconds");
        QTest::newRow("one node") << 1 << 60;
        QTest::newRow("seven nodes") << 7 << 105;
        QTest::newRow("ten nodes") << 10 << 120;
        QTest::newRow("twenty-four nodes") << 24 << 225;
    }
    void anAllNodeRunHasADeadlineByItsSize()
    {
        QFETCH(int, count);
        QFETCH(int, seconds);
        QCOMPARE(VpnStateProbe::allTestDeadline(count), Milliseconds(std::chrono::seconds(seconds)));
    }

    // Each row picks the step that gets stuck: a held grant stops the candidate before its test,
    // otherwise the driver's test starts and is never finished. The limit is in seconds, and the
    // text is the failure the node must show afterwards.
    void eachStepOfACandidateEndsAtItsLimit_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("stoppable");
        QTest::addColumn<bool>("grantHeld");
        QTest::addColumn<bool>("cancelConfirmed");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        const QString grantTimeout = QStringLiteral("授权失败：请求节点授权超时");
        QTest::newRow("a grant in an all-node run") << true << true << true << true << true << 15 << grantTimeout;
        // The same held grant may take 42 s here instead of 15 s, as no other nodes of an all-node
        // run are waiting for its place.
        QTest::newRow("a grant in a run of chosen nodes")
            << false << true << false << true << true << 42 << grantTimeout;
        QTest::newRow("a quick test") << false << true << false << false << true << 20
                                      << QStringLiteral("节点检测超时");
        // Ten seconds more than the quick test above: that time goes on waiting for the driver to
        // confirm the stop, and the failure text then reports the missing confirmation instead of
        // a timeout.
        QTest::newRow("a quick test whose stop is not confirmed")
            << true << true << true << false << false << 30 << QStringLiteral("无法确认测速已停止，请重试");
        QTest::newRow("a full test of a chosen node")
            << false << false << true << false << true << 65 << QStringLiteral("节点检测总超时");
    }
    void eachStepOfACandidateEndsAtItsLimit()
    {
        QFETCH(bool, all);
        QFETCH(bool, quick);
        QFETCH(bool, stoppable);
        QFETCH(bool, grantHeld);
        QFETCH(bool, cancelConfirmed);
        QFETCH(int, limit);
        QFETCH(QString, text);
        MeasurementClient c(1);
        if (grantHeld)
            c.controller.grantFaults.insert(QStringLiteral("n1"), GrantFault::held);
        c.driver.confirmCancels = cancelConfirmed;
        CandidateRunOptions options;
        options.all = all;
        if (stoppable)
            options.cancellation = std::make_shared<Completion<void>>();
        EngineRun engine(c, {QStringLiteral("n1")}, quick, options);
        QVERIFY(
            spinUntil([&] { return c.controller.grantsInFlight() == 1 || c.driver.running(QStringLiteral("n1")); }));

        // Checks both sides of the limit. For a limit of 15, the run is still going at 14 s with
        // no failure recorded, and one second later it ends.
        c.clock().advance(std::chrono::seconds(limit) - 1s);
        QVERIFY(!engine.run->finished());
        QCOMPARE(failureOf(c.state(), QStringLiteral("n1")), QString());
        c.clock().advance(1s);
        QVERIFY(spinUntil([&] { return engine.run->finished(); }));
        // A candidate cut off by its limit is left out of the results; its failure text in the
        // state is all that remains of it.
        QVERIFY(engine.results().isEmpty());
        QCOMPARE(failureOf(c.state(), QStringLiteral("n1")), text);
        // The engine received a copy of the options, but the shared pointer in both copies leads
        // to the same completion, so resolving it here reaches the engine's side too.
        if (stoppable)
            options.cancellation->resolve();
    }

    void withoutGatesAtMostSixteenTestsRunAndEachQuickLimitStartsWithItsTest()
    {
        MeasurementClient c(17);
        EngineRun engine(c, numbered(17), true, {});
        // With default options nothing holds back the grants, so all seventeen are requested,
        // while the tests stop at sixteen and leave one node waiting.
        QVERIFY(spinUntil([&] { return c.driver.alive() == 16 && c.grantRequests() == 17; }));
        runEventsFor();
        QCOMPARE(c.driver.started(), 16);

        // Moves to 10 s, half of the 20 s a quick test may take, so that the seventeenth test
        // starts clearly later than the others.
        c.clock().advance(10s);
        const QString first = c.driver.startedNodes().first();
        c.driver.finish(first, sample(40));
        // Checked without spinning: the waiting node's test starts inside the finish call itself.
        QCOMPARE(c.driver.started(), 17);
        const QString last = c.driver.startedNodes().last();
        // Now at 20 s. Of the first sixteen tests one has finished, so fifteen run out of time
        // together, while the last has used only 10 s of its own 20. Were its limit counted from
        // the start of the run, it would have failed here as well.
        c.clock().advance(10s);
        QCOMPARE(failureOf(c.state(), last), QString());
        QCOMPARE(c.state().measurements().measurementFailures().size(), 15);
        // At 30 s the last test has had its full 20 s and fails, which leaves the one finished
        // test as the only result.
        c.clock().advance(10s);
        QVERIFY(spinUntil([&] { return engine.run->finished(); }));
        QCOMPARE(failureOf(c.state(), last), QStringLiteral("节点检测超时"));
        QCOMPARE(engine.results().size(), 1);
        QCOMPARE(c.driver.mostAlive(), 16);
    }

    void aRunThatNeedsLatencyFailsANodeWithoutAny_data()
    {
        QTest::addColumn<NodeMeasurement>("found");
        QTest::addColumn<QString>("failure");
        // Zero stands for "no value" in both the latency and the exit time. With neither of them
        // the node fails, and a recorded latency error becomes the failure text in place of the
        // general one.
        NodeMeasurement withError = sample(0, 0);
        withError.latencyError = QStringLiteral("Google 204 请求超时");
        QTest::newRow("no latency, an exit time of 0 and an error")
            << withError << QStringLiteral("Google 204 请求超时");
        QTest::newRow("no latency, no exit time, no error")
            << sample(0, std::nullopt) << QStringLiteral("Google 204 延迟检测未取得结果");
        // One usable value is enough: an exit time makes up for a missing latency, and the other
        // way round in the next row.
        QTest::newRow("no latency but an exit time") << sample(0, 90) << QString();
        QTest::newRow("a latency without an exit time") << sample(35, std::nullopt) << QString();
    }
    void aRunThatNeedsLatencyFailsANodeWithoutAny()
    {
        QFETCH(NodeMeasurement, found);
        QFETCH(QString, failure);
        MeasurementClient c(1);
        c.driver.answers.insert(QStringLiteral("n1"), found);
        CandidateRunOptions options;
        options.requireLatency = true;
        EngineRun engine(c, {QStringLiteral("n1")}, true, options);
        const Results results = engine.results();
        QCOMPARE(failureOf(c.state(), QStringLiteral("n1")), failure);
        // An empty failure column means the node must pass. A failing node has to be missing from
        // the run's own results and from the state's measurements alike.
        QCOMPARE(results.contains(QStringLiteral("n1")), failure.isEmpty());
        QCOMPARE(c.state().measurements().measurements().contains(QStringLiteral("n1")), failure.isEmpty());
    }

    void anEndedRunLeavesNoResultAndDropsLateOnes_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("a stop") << QStringLiteral("stop");
        QTest::newRow("a logout") << QStringLiteral("logout");
        QTest::newRow("a newer run") << QStringLiteral("newer run");
    }
    void anEndedRunLeavesNoResultAndDropsLateOnes()
    {
        QFETCH(QString, ending);
        MeasurementClient c(3);
        Started<void> run(c.state().measureNodes(nodesOf(c, {QStringLiteral("n1"), QStringLiteral("n2")})));
        QVERIFY(spinUntil([&] { return c.driver.alive() == 2; }));
        QVERIFY(c.state().isMeasuringNode(QStringLiteral("n1")));

        // The "newer run" row also takes the else branch: the old run is stopped first, and the
        // new one starts further down, before the late reports come in.
        if (ending == QStringLiteral("logout"))
            runTask(c.state().logout());
        else
            runTask(c.state().stopMeasurements());
        QVERIFY(spinUntil([&] { return run.finished(); }));
        QVERIFY(!c.state().measurements().measuringManually());
        QVERIFY(c.state().measurements().queuedTests().isEmpty());
        QVERIFY(!c.state().isMeasuringNode(QStringLiteral("n1")));
        QVERIFY(c.state().measurements().measurementFailures().isEmpty());
        // Whichever way the run ends, the driver is told exactly once to cancel everything.
        QCOMPARE(c.driver.cancelAlls(), 1);

        c.driver.answers.insert(QStringLiteral("n3"), sample(40));
        if (ending == QStringLiteral("newer run"))
            runTask(c.state().measureNodes({c.node(QStringLiteral("n3"))}));
        // The driver now reports on tests of the run that has already ended, one success and one
        // failure. Neither may reach the state, not even when a newer run has stored its own
        // result for n3 in the meantime.
        c.driver.finish(QStringLiteral("n1"), sample(40));
        c.driver.fail(QStringLiteral("n2"), QStringLiteral("出口不符"));
        QVERIFY(!c.state().measurements().measurements().contains(QStringLiteral("n1")));
        QVERIFY(c.state().measurements().measurementFailures().isEmpty());
        QCOMPARE(c.state().measurements().measurements().contains(QStringLiteral("n3")),
                 ending == QStringLiteral("newer run"));
    }

    void theFeaturedLiveSpeedPassesToTheNextNodeStillTesting()
    {
        MeasurementClient c(2);
        Started<void> run(c.state().measureNodes(nodesOf(c, {QStringLiteral("n1"), QStringLiteral("n2")})));
        QVERIFY(spinUntil([&] { return c.driver.alive() == 2; }));
        // Names are taken from the order in which the tests started, since either node may get its
        // grant first.
        const QString featured = c.driver.startedNodes().first();
        const QString next = c.driver.startedNodes().last();
        c.driver.sample(featured, 12.5);
        c.driver.sample(next, 30.0);
        // The node that started first stays featured although the other one is faster. Each node's
        // own speed can still be read separately.
        QCOMPARE(c.state().measurements().liveSpeedNode().value_or(QString()), featured);
        QCOMPARE(c.state().liveSpeedFor(featured).value_or(-1.0), 12.5);
        QCOMPARE(c.state().liveSpeedFor(next).value_or(-1.0), 30.0);

        // Once the featured node is done, the other takes its place with the 30.0 it reported
        // earlier; no new sample is needed.
        c.driver.finish(featured, sample(40, 90, 12.5));
        QCOMPARE(c.state().measurements().liveSpeedNode().value_or(QString()), next);
        QCOMPARE(c.state().measurements().liveSpeed().value_or(-1.0), 30.0);
        QVERIFY(!c.state().isMeasuringNode(featured));
        c.driver.finish(next, sample(40, 90, 30.0));
        QVERIFY(spinUntil([&] { return run.finished(); }));
        QVERIFY(!c.state().liveSpeedFor(next));
        QVERIFY(!c.state().isMeasuringNode(next));
    }

    void aStopNotConfirmedWithinTwelveSecondsLeavesANotice()
    {
        MeasurementClient c(1);
        // The driver leaves the stop unconfirmed, so stopMeasurements() can end only by its own
        // time limit.
        c.driver.confirmCancels = false;
        Started<void> run(c.state().measureNodes({c.node(QStringLiteral("n1"))}));
        QVERIFY(spinUntil([&] { return c.driver.running(QStringLiteral("n1")); }));
        Started<void> stop(c.state().stopMeasurements());
        // One second before the limit the stop is still waiting, the run still counts as measuring
        // and the user has been told nothing.
        c.clock().advance(11s);
        QVERIFY(!stop.finished());
        QVERIFY(c.state().measurements().measuringManually());
        QVERIFY(!c.state().notice());

        c.clock().advance(1s);
        QVERIFY(spinUntil([&] { return stop.finished() && run.finished(); }));
        QCOMPARE(c.state().notice().value_or(QString()), QStringLiteral("未能确认检测进程已退出，请稍后再测"));
        QVERIFY(!c.state().measurements().measuringManually());
        // A stopped node goes back to pending instead of failed, since the test reached no verdict
        // about it.
        QCOMPARE(c.state().directTestStatus(QStringLiteral("n1")), DirectTestStatus::pending);
    }

    void aNodeKeepsOneResultWhichTheNextTestReplaces()
    {
        MeasurementClient c(1);
        const NodeEntry node = c.node(QStringLiteral("n1"));
        // Held by reference, so each read below sees the state as the latest run left it.
        const auto &results = c.state().measurements();
        c.driver.answers.insert(node.id, sample(40, 90, 55.5));
        runTask(c.state().measureNodes({node}));
        // A run of chosen nodes does the full test with a download, the reverse of the pair (true,
        // false) that an all-node run uses.
        QCOMPARE(c.driver.modeOf(node.id), std::make_pair(false, true));
        QCOMPARE(*results.measurements().find(node.id), sample(40, 90, 55.5));
        QVERIFY(results.speedMeasuredAt().contains(node.id));

        // The new result has no speed, so the time of the earlier speed must go too; otherwise the
        // state would date a speed that the result no longer has.
        c.driver.answers.insert(node.id, sample(30));
        runTask(c.state().measureNodes({node}));
        QCOMPARE(*results.measurements().find(node.id), sample(30));
        QVERIFY(!results.speedMeasuredAt().contains(node.id));

        // The scripted answer is taken away as the failure is added, so that the driver has just
        // one outcome for this node. The failure then removes the earlier measurement and its
        // time.
        c.driver.answers.remove(node.id);
        c.driver.failures.insert(node.id, QStringLiteral("出口不符"));
        runTask(c.state().measureNodes({node}));
        QCOMPARE(c.state().directTestStatus(node.id), DirectTestStatus::failed);
        QCOMPARE(failureOf(c.state(), node.id), QStringLiteral("出口不符"));
        QVERIFY(!results.measurements().contains(node.id) && !results.measuredAt().contains(node.id));

        // The reverse direction: a pass clears the failure text and the time of the failure.
        c.driver.failures.clear();
        c.driver.answers.insert(node.id, sample(30));
        runTask(c.state().measureNodes({node}));
        QCOMPARE(c.state().directTestStatus(node.id), DirectTestStatus::passed);
        QVERIFY(!results.failedAt().contains(node.id) && results.measurementFailures().isEmpty());

        // A connection that fails through the node replaces its test result too.
        c.state().setMode(ConnectionMode::localProxy);
        // The controller refuses the grant, so the connection fails without any test being run,
        // and the refusal's text becomes the node's failure.
        c.controller.grantFaults.insert(node.id, GrantFault::unknownNode);
        runTask(c.state().connect(node));
        QCOMPARE(c.state().directTestStatus(node.id), DirectTestStatus::failed);
        QVERIFY(!results.measurements().contains(node.id));
        QCOMPARE(failureOf(c.state(), node.id), QStringLiteral("管理端未提供该功能，或资源已不存在"));
    }

    void aNodeThatCannotBeTestedOnItsOwnIsSkippedButJoinsTheAllNodeRun()
    {
        MeasurementClient c({{QStringLiteral("open")}, {QStringLiteral("closed"), false, false}});
        const NodeEntry closed = c.node(QStringLiteral("closed"));
        QCOMPARE(c.state().nodeTestStatus(closed), DirectTestStatus::skipped);
        // Asked for on its own, the node is dropped before any work is done: the run ends without
        // a grant request and without a test.
        runTask(c.state().measureNodes({closed}));
        QCOMPARE(c.grantRequests(), 0);
        QCOMPARE(c.driver.started(), 0);

        c.driver.answers.insert(QStringLiteral("open"), sample(40));
        c.driver.answers.insert(closed.id, sample(60));
        runTask(c.state().measureAllNodes());
        QCOMPARE(c.state().nodeTestStatus(closed), DirectTestStatus::passed);
        // Stays false if no grant was requested for this node or if its request lacks the field,
        // so the check below proves both that the all-node run asked and that it allowed an
        // alternate path.
        bool alternate = false;
        for (const auto &request : c.controller.requestsTo("/v1/connect/grants")) {
            const auto body = ScriptedController::Json::parse(request.body.toStdString());
            if (body["node_id"] == "closed")
                alternate = body.value("allow_alternate_path", false);
        }
        QVERIFY(alternate);
    }

    void anInvalidSessionInAUserRunEndsTheSession_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("a test of one node") << false;
        QTest::newRow("a test of all nodes") << true;
    }
    void anInvalidSessionInAUserRunEndsTheSession()
    {
        QFETCH(bool, all);
        MeasurementClient c(2);
        // Only n1's grant is rejected as unauthorised. The answer for n2 lets its test end by
        // itself in the all-node row; the single-node row never uses it.
        c.controller.grantFaults.insert(QStringLiteral("n1"), GrantFault::unauthorised);
        c.driver.answers.insert(QStringLiteral("n2"), sample(40));
        runTask(all ? c.state().measureAllNodes() : c.state().measureNodes({c.node(QStringLiteral("n1"))}));
        // Signing out may go on after the run's own task has ended, so wait for the busy flag to
        // clear as well before reading the notice.
        QVERIFY(spinUntil([&] { return !c.state().signedIn() && !c.state().session().sessionBusy(); }));
        QCOMPARE(c.state().notice().value_or(QString()), QStringLiteral("会话已过期，请重新登录"));
        QVERIFY(!c.state().measurements().measuringManually());
        // Ending the session also wipes the results, including anything n2 had achieved by then.
        QVERIFY(!c.state().measurements().hasResults());
    }
};

// Runs the tests without a GUI application object. The .moc include below is needed because a
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestVpnStateMeasurement)
#include "test_vpn_state_measurement.moc"
