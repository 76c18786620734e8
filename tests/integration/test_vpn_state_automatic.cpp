/*
 * Checks the automatic connect: it refreshes the catalog, tests the nodes, ranks the results and
 * connects to the best one, falling back to the next if that fails. Runs that should reach a
 * connection use AutomaticClient, while runs that end earlier use MeasurementClient. Each test
 * starts the run as a task and then steps the manual clock with runUntil until it settles, because
 * timeouts pass only when that clock is advanced. Phase, active node, notice and the number of
 * grants requested show which path was taken.
 */
#include <connection_client.h>
#include <measurement_client.h>
#include <real_work_pause.h>
#include <run_task.h>
#include <test_ca.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// A time of 0 and a missing time are different inputs: a test may report 0, while std::nullopt
// means there is no figure. The calls here leave the download rate unset, so ranking is checked on
// latencies alone.
NodeMeasurement sample(int probeMs, std::optional<int> exitMs, std::optional<double> mbps = std::nullopt)
{
    NodeMeasurement measurement;
    measurement.probeLatencyMs = probeMs;
    measurement.exitLatencyMs = exitMs;
    measurement.downloadMbps = mbps;
    return measurement;
}

// A client with the stand-in core for its connection and a scripted node
// tester that answers at once.
struct AutomaticClient {
    // Declared before the client, whose driver callback reaches it through `this`; it is therefore
    // built first and destroyed last. For the same reason the struct must not be copied or moved.
    ScriptedMeasurementDriver tester;
    ConnectionClient c;
    explicit AutomaticClient(const QStringList &ids)
        : c(ids, [this](VpnStateDependencies &d) {
              d.measurementDriver = [this](DesktopXray &) { return tester.driver(); };
          })
    {
    }
};

// Steps the clock 100 ms at a time while real I/O runs, until `until` holds
// or a minute of virtual time passed.
template<typename Client>
bool runUntil(Client &c, const std::function<bool()> &until)
{
    for (int step = 0; step < 600; ++step) {
        // Checked before each step, so a condition that already holds returns without moving the
        // clock.
        if (until())
            return true;
        // Real I/O gets its turn before the clock moves, so that a reply already on its way can be
        // handled before a timeout fires.
        letRealWorkRun(20ms);
        c.clock().advance(100ms);
    }
    // The last advance may be what fulfils the condition, so it is checked once more.
    return until();
}

ConnectionPhase phaseOf(VpnState &state)
{
    return state.connection().phase();
}

// Gives an empty string when no node is active, so a comparison with an id fails cleanly.
QString activeNodeOf(VpnState &state)
{
    const auto &node = state.connection().activeNode();
    return node ? node->id : QString();
}

} // namespace

class TestVpnStateAutomatic : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // In the first row n2 wins with 50 against 200 and 100, although its exit time of 300 is the
    // worst. In the second, n3's 0 counts as no 204 latency, so all three are ranked by exit time:
    // 10, 300 and 20 put n1 first. Mixing the two measures would compare unlike figures.
    void theBestTestedNodeConnectsWithTheGrantItWasTestedWith_data()
    {
        QTest::addColumn<QList<NodeMeasurement>>("samples"); // of n1, n2, n3
        QTest::addColumn<QString>("connected");
        QTest::newRow("all have a 204 latency: ranked by it")
            << QList{sample(200, 10), sample(50, 300), sample(100, 20)} << QStringLiteral("n2");
        QTest::newRow("one lacks it: all ranked by the exit check's time")
            << QList{sample(200, 10), sample(50, 300), sample(0, 20)} << QStringLiteral("n1");
    }
    void theBestTestedNodeConnectsWithTheGrantItWasTestedWith()
    {
        QFETCH(QList<NodeMeasurement>, samples);
        QFETCH(QString, connected);
        AutomaticClient a({"n1", "n2", "n3"});
        for (int i = 0; i < 3; ++i)
            a.tester.answers.insert(QStringLiteral("n%1").arg(i + 1), samples[i]);
        const Completion<void> run = startTask(a.c.state().connectAutomatically());
        QVERIFY(runUntil(a.c, [&] { return run.isSettled(); }));
        QCOMPARE(phaseOf(a.c.state()), ConnectionPhase::connected);
        QCOMPARE(activeNodeOf(a.c.state()), connected);
        QCOMPARE(a.c.grantRequests(), 3); // none beyond the tests' own
        // Quick tests with a 512 KiB download each, all at once.
        QCOMPARE(a.tester.modeOf("n1"), std::make_pair(true, true));
        QVERIFY(!a.c.state().testingAutomatically());
        QVERIFY(a.c.state().measurements().queuedTests().isEmpty());
    }

    void aBestNodeThatFailsItsExitCheckGivesWayToTheNext()
    {
        AutomaticClient a({"n1", "n2", "n3"});
        // Affects the connection, not the scripted test: n1 still passes with the best time, is
        // tried first and fails there. The run then moves on to n2 without requesting another
        // grant.
        a.c.wrongExit = {"n1"};
        a.tester.answers = {{"n1", sample(10, 10)}, {"n2", sample(20, 20)}, {"n3", sample(30, 30)}};
        const Completion<void> run = startTask(a.c.state().connectAutomatically());
        QVERIFY(runUntil(a.c, [&] { return run.isSettled(); }));
        QCOMPARE(phaseOf(a.c.state()), ConnectionPhase::connected);
        QCOMPARE(activeNodeOf(a.c.state()), QStringLiteral("n2"));
        QCOMPARE(a.c.grantRequests(), 3);
        // The failed node keeps one result: its failure.
        QCOMPARE(a.c.state().directTestStatus("n1"), DirectTestStatus::failed);
        QVERIFY(!a.c.state().measurements().measurements().contains("n1"));
    }

    void aNodeGoneFromTheRefreshedCatalogIsNotConnected()
    {
        AutomaticClient a({"n1", "n2"});
        a.tester.answers = {{"n1", sample(10, 10)}, {"n2", sample(90, 90)}};
        // The catalog read after the tests no longer lists the better node.
        const auto full = a.c.controller.catalog;
        auto reduced = full;
        reduced["items"].erase(reduced["items"].begin());
        int catalogReads = 0;
        // The counter rises before the choice, so read 1 gets the full list and later reads the
        // reduced one. The two reads expected below are the one before the tests and the one after
        // them.
        a.c.controller.handle("/v1/catalog", [&](const RecordedRequest &) {
            ScriptedResponse response;
            response.body = QByteArray::fromStdString((++catalogReads == 1 ? full : reduced).dump());
            return response;
        });
        const Completion<void> run = startTask(a.c.state().connectAutomatically());
        QVERIFY(runUntil(a.c, [&] { return run.isSettled(); }));
        QCOMPARE(catalogReads, 2);
        QCOMPARE(activeNodeOf(a.c.state()), QStringLiteral("n2"));
        QCOMPARE(phaseOf(a.c.state()), ConnectionPhase::connected);
    }

    // The grant count shows how far a run got: 0 means it ended before requesting any, 3 that each
    // node was tested first.
    void aRunWithNothingToConnectFailsWithItsReason_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("grants");
        QTest::newRow("quota used up") << "quota" << QStringLiteral("本月账号额度已用完") << 0;
        QTest::newRow("no node can be tested") << "none" << QStringLiteral("当前没有可检测的节点") << 0;
        QTest::newRow("no node passed with a latency")
            << "failing" << QStringLiteral("已检测 3 台，没有可验证出口和延迟的候选节点。") << 3;
    }
    void aRunWithNothingToConnectFailsWithItsReason()
    {
        QFETCH(QString, situation);
        QFETCH(QString, notice);
        QFETCH(int, grants);
        const bool connectable = situation != "none";
        MeasurementClient m({{"n1", connectable}, {"n2", connectable}, {"n3", connectable}});
        // Usage equal to the quota already counts as used up: 1000 of 1000 bytes leaves nothing.
        if (situation == "quota") {
            m.controller.usage["quota_bytes"] = 1000;
            m.controller.usage["used_bytes"] = 1000;
        }
        // One fails its exit check, one answers no latency at all, one has
        // only a 204 time of 0 and no exit time.
        m.driver.failures.insert("n1", QStringLiteral("实际出口与已签名授权中的预期出口不符，已停止连接"));
        // These answers matter only in the last row, since the other two end before any grant is
        // requested. There n2 and n3 pass their tests but offer no time above 0, so neither is a
        // candidate.
        m.driver.answers = {{"n2", sample(0, 0)}, {"n3", sample(0, std::nullopt)}};
        const Completion<void> run = startTask(m.state().connectAutomatically());
        QVERIFY(runUntil(m, [&] { return run.isSettled(); }));
        QCOMPARE(phaseOf(m.state()), ConnectionPhase::failed);
        QCOMPARE(m.state().notice(), notice);
        QCOMPARE(m.grantRequests(), grants);
        QVERIFY(!m.state().testingAutomatically());
    }

    // One refused grant is enough to sign the client out and cancel the tests, even though the
    // other nodes' grants are not at fault.
    void anEndedSessionDuringTheTestsEndsTheSession()
    {
        MeasurementClient m(3);
        m.controller.grantFaults.insert("n2", ScriptedController::GrantFault::unauthorised);
        const Completion<void> run = startTask(m.state().connectAutomatically());
        QVERIFY(runUntil(m, [&] { return run.isSettled(); }));
        QVERIFY(!m.state().signedIn());
        QVERIFY(m.driver.cancelAlls() >= 1);
    }

    void stoppingWhileTestingCancelsEveryGrantAndTest()
    {
        MeasurementClient m(4);
        // Holding n4's grant leaves one request open while three tests run, so the stop has to end
        // both kinds of work.
        m.controller.grantFaults.insert("n4", ScriptedController::GrantFault::held);
        const Completion<void> run = startTask(m.state().connectAutomatically());
        QVERIFY(runUntil(m, [&] { return m.driver.alive() == 3 && m.controller.grantsInFlight() == 1; }));
        QVERIFY(m.state().testingAutomatically());

        const Completion<void> stop = startTask(m.state().stopMeasurements());
        // Both tasks must settle: a stop that returned while the run carried on could still lead
        // to a connection.
        QVERIFY(runUntil(m, [&] { return stop.isSettled() && run.isSettled(); }));
        QCOMPARE(m.driver.cancelAlls(), 1);
        // Being stopped is not a failure: the phase is disconnected rather than failed, cancelled
        // tests leave no failure entries, and no notice appears.
        QCOMPARE(phaseOf(m.state()), ConnectionPhase::disconnected);
        QVERIFY(!m.state().testingAutomatically());
        QVERIFY(m.state().measurements().queuedTests().isEmpty());
        QVERIFY(m.state().measurements().measurementFailures().isEmpty());
        QVERIFY(!m.state().notice());
    }

    void aRefreshHeldPastSixSecondsIsIgnored()
    {
        AutomaticClient a({"n1"});
        a.tester.answers = {{"n1", sample(10, 10)}};
        ScriptedResponse hanging;
        // The catalog request never gets an answer, so only the client's own time limit can let
        // the tests begin.
        hanging.hang = true;
        a.c.controller.override("/v1/catalog", hanging);
        const Completion<void> run = startTask(a.c.state().connectAutomatically());
        QVERIFY(runUntil(a.c, [&] { return a.tester.started() == 1; }));
        // The clock is read just after the test starts, which shows that the run waited for the
        // refresh before going on with the catalog it had.
        QVERIFY(a.c.clock().elapsed() >= 6s);
        QVERIFY(runUntil(a.c, [&] { return run.isSettled(); }));
        QCOMPARE(phaseOf(a.c.state()), ConnectionPhase::connected);
    }
};

QTEST_MAIN(TestVpnStateAutomatic)
#include "test_vpn_state_automatic.moc"
