/*
 * Runs node measurements end to end against the processes and probe servers that CoreRig provides,
 * and checks failure texts, time limits, started cores and what is left running afterwards. A
 * typical test starts a measurement in a Running, moves a ManualClock in small steps until it
 * settles, then compares its failure text and the rig's start records. Most go through
 * DesktopXray, so that a user connection can share the driver; those that replace the executable
 * check or count lingering instances build NodeMeasurementRuns directly. Limits run on the manual
 * clock while processes and sockets run on real time, so real waits and clock steps must keep
 * their order.
 */
#include <core_rig.h>
#include <driver_test_steps.h>
#include <proxy_fetch.h>

#include <core/driver/desktop_xray.h>
#include <core/measurements/node_measurement_runs.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>

#include <build_settings.h>

#include <QTcpServer>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// The id that the cancel calls name. It has to be the one in the rig's default grant, or the
// cancel would not reach the test that was started with that grant.
const QString nodeId = QStringLiteral("node-1");

// Filters the start records by mode, because checks of the executable are recorded too. With a
// user connected and one test running there are three records, one check and two runs, and this
// returns the two runs in recorded order.
QList<CoreStartRecord> instances(const CoreRig &rig)
{
    QList<CoreStartRecord> runs;
    for (const CoreStartRecord &record : rig.script.records()) {
        if (record.mode == QLatin1String("run"))
            runs << record;
    }
    return runs;
}

// The one listener an instance was configured with.
quint16 instancePort(const CoreStartRecord &record)
{
    // The configuration reaches the core on standard input, so the recorded text holds the port
    // that was picked for it. Only the first inbound is read.
    return nlohmann::json::parse(record.standardInput.toStdString())["inbounds"][0]["port"].get<quint16>();
}

// Matches by prefix so that a query string does not matter: "/__down" also counts a request for
// "/__down?bytes=16".
int requestsTo(ProbeServer &probes, const QByteArray &path)
{
    int count = 0;
    for (const RecordedRequest &request : probes.server().requests())
        count += request.path.startsWith(path) ? 1 : 0;
    return count;
}

// The status of a GET of `url` through the HTTP proxy on `port`; -1 when
// the proxy refused to carry it.
NodeMeasurementSeams measurementSeams(const CoreRig &rig)
{
    // Builds the narrower set of seams that NodeMeasurementRuns takes out of the driver's, for
    // tests that run it without a DesktopXray. The values are given by position, so their order
    // has to follow NodeMeasurementSeams.
    const CoreDriverSeams seams = rig.seams();
    // The lambda holds its own copy of the installation, since the local seams are gone by the
    // time it is called.
    return {seams.clock, [installation = seams.installation] { return installation.findExecutable(); },
            seams.resolveInterface, seams.environment, seams.freePort};
}

// Hands out the interface once the gate is resolved. Both parameters are taken by value because
// the coroutine is still suspended after its caller's lambda has returned, when references to that
// lambda's locals would dangle.
QCoro::Task<PhysicalInterface> afterGate(Completion<void> gate, PhysicalInterface physical)
{
    co_await gate.wait();
    co_return physical;
}

// The failure texts of quick tests of the rig's node and of "node-2",
// started together on `driver`, once both ended.
QStringList twoQuickTestsTogether(ManualClock &clock, const CoreRig &rig, DesktopXray &driver)
{
    // Both are started before the clock moves, so they overlap. The second needs another node id,
    // as a second test of the same node is refused while the first one runs.
    Running<NodeMeasurement> first(driver.measureNode(rig.grant(), {}, true, false));
    Running<NodeMeasurement> second(driver.measureNode(rig.grantAs(QStringLiteral("node-2")), {}, true, false));
    advanceUntil(
        clock, [&] { return first.done.isSettled() && second.done.isSettled(); }, 50ms, 10s);
    return {first.failure(), second.failure()};
}

// What twoQuickTestsTogether returns on success: the text that Running gives for a task without a
// failure, once for each test.
const QStringList bothPassed{QStringLiteral("<no failure>"), QStringLiteral("<no failure>")};

// Asked for through the user's port and through the instance's port alike, so that a different
// answer comes from the instance's own rules and not from the URL.
const QString downloadUrl = QStringLiteral("https://%1/__down?bytes=16").arg(build::downloadTestHost);

} // namespace

// Each test builds its own clock and rig, so nothing carries over between rows. The clock is
// declared first, then the rig, then the driver or runs and the running tasks: locals are
// destroyed in reverse, and each of these refers to the ones before it.
class NodeMeasurementRunsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the trust is in place before any HTTPS
    // probe is made.
    void initTestCase() { trustTestCertificateAuthority(); }

    void aTestReachesOnlyTheProbeHostsAndLeavesTheUsersConnectionAlone_data()
    {
        QTest::addColumn<bool>("includeDownload");
        QTest::newRow("without download") << false;
        QTest::newRow("with download") << true;
    }

    void aTestReachesOnlyTheProbeHostsAndLeavesTheUsersConnectionAlone()
    {
        // The option decides whether the instance carries requests to the download host: with it
        // the request below answers 200, without it -1.
        QFETCH(bool, includeDownload);
        ManualClock clock;
        CoreRig rig(clock);
        Running<ConnectionEvidence> connect(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        advanceUntil(
            clock, [&] { return connect.done.isSettled(); }, 20ms, 5s);
        QCOMPARE(connect.failure(), QStringLiteral("<no failure>"));
        // Taken while the user's core is the only run on record; after the measurement starts, the
        // last run is the test's instance.
        const CoreStartRecord user = instances(rig).last();
        const quint16 userPort = configuredPorts(user)[0];

        // The test holds at its latency probe while traffic is sent both ways.
        rig.probes.latencyAnswers = {LatencyAnswer{.hang = true}};
        // Not a quick test, because a quick one without a download ends after the exit check and
        // would not reach the hanging latency probe.
        Running<NodeMeasurement> test(rig.driver->measureNode(rig.grant(), {}, false, includeDownload));
        // Also stops once the test has settled, so that an early failure shows in the next
        // comparison instead of using up the five seconds.
        advanceUntil(
            clock, [&] { return requestsTo(rig.probes, "/generate_204") > 0 || test.done.isSettled(); }, 100ms, 5s);
        QCOMPARE(requestsTo(rig.probes, "/generate_204"), 1);
        // The processes are real, so their lifetimes are compared with the system time and not
        // with the manual clock. The two are the user's core and the test's instance.
        QCOMPARE(instancesAliveAt(rig.script.records(), QDateTime::currentMSecsSinceEpoch()), 2);
        const quint16 port = instancePort(instances(rig).last());
        QCOMPARE(statusThrough(userPort, downloadUrl), 200);

        // Counted after the user's request, so that the difference below covers just the two
        // requests through the instance. The one to the unrelated host must add nothing in either
        // row.
        const qsizetype reached = rig.node.destinations().size();
        QCOMPARE(statusThrough(port, downloadUrl), includeDownload ? 200 : -1);
        QCOMPARE(statusThrough(port, QStringLiteral("https://elsewhere.example/")), -1);
        QCOMPARE(rig.node.destinations().size() - reached, includeDownload ? 1 : 0);

        // The sample's pause before its second attempt runs on the clock.
        Running<void> cancelled(rig.driver->cancelMeasurement(nodeId));
        advanceUntil(
            clock, [&] { return cancelled.done.isSettled(); }, 50ms, 5s);
        QCOMPARE(cancelled.failure(), QStringLiteral("<no failure>"));
        QCOMPARE(test.failure(), QStringLiteral("节点测试已取消"));
        // The cancel settles after the instance is gone, so its process is checked at once,
        // without a wait.
        QVERIFY(!processAlive(instances(rig).last().processId));
        QCOMPARE(instancesAliveAt(rig.script.records(), QDateTime::currentMSecsSinceEpoch()), 1);
        // One check and one user core: it was never restarted, and carries on.
        QCOMPARE(rig.script.records().size(), 3);
        QVERIFY(processAlive(user.processId));
        QCOMPARE(statusThrough(userPort, downloadUrl), 200);
        runTask(rig.driver->stop());
    }

    void aTestEndsWithTheTextOfWhatStoppedIt_data()
    {
        // "fault" selects the set-up in the test below, and "started" says whether an instance was
        // run at all. A grant without an expected exit or past its expiry must be turned down
        // before any core is started.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("started");
        QTest::newRow("no expected exit") << "no exit"
                                          << "节点授权缺少可验证的预期出口" << false;
        QTest::newRow("grant expired") << "expired"
                                       << "节点测试授权已过期" << false;
        QTest::newRow("instance killed") << "killed"
                                         << "测速核心已退出" << true;
        QTest::newRow("instance never listens") << "silent"
                                                << "无法启动隔离节点测速核心" << true;
        QTest::newRow("wrong exit") << "wrong exit"
                                    << "实际出口与已签名授权中的预期出口不符，已停止连接" << true;
        QTest::newRow("stalled node") << "stalled"
                                      << "经过该节点的实际 HTTPS 请求超时，未确认连接" << true;
    }

    void aTestEndsWithTheTextOfWhatStoppedIt()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(bool, started);
        ManualClock clock;
        CoreRig rig(clock);
        // For the wrong exit the grant names an address that the node does not leave from; the
        // other rows keep the rig's own expectation.
        ProxyProfile grant = rig.grant(
            fault == QLatin1String("wrong exit") ? std::optional(QStringLiteral("127.0.0.99")) : std::nullopt);
        // Both fields have to go: a grant that still names a country can be verified, as the
        // country-only test below shows.
        if (fault == QLatin1String("no exit"))
            grant = rig.grantEdited([](nlohmann::ordered_json &object) {
                object.erase("expected_egress_ip");
                object.erase("expected_country_code");
            });
        // The grant was issued before the clock moves, so an hour later it has expired by the time
        // the measurement starts.
        if (fault == QLatin1String("expired"))
            clock.advance(3600s);
        // Without a listener the run keeps waiting for its core, so the kill below arrives during
        // the start and not during a probe.
        if (fault == QLatin1String("killed"))
            rig.script.setRuns({RunScript{.noListeners = true}});
        if (fault == QLatin1String("silent"))
            rig.script.setNodeRuns({{rig.node.port(), RunScript{.noListeners = true}}});
        rig.probes.trace.hang = fault == QLatin1String("stalled");

        Running<NodeMeasurement> test(rig.driver->measureNode(grant, {}, false, false));
        if (fault == QLatin1String("killed")) {
            // The manual clock stands still while the process starts and is killed, so no start
            // limit can run out first and replace the expected text.
            QVERIFY(spinUntil([&] { return rig.lastCorePid() != 0; }));
            killProcess(rig.lastCorePid());
            QTRY_VERIFY(!processAlive(rig.lastCorePid()));
            // Gives the event loop real time to notice the exit before the clock moves on towards
            // the start limit.
            QTest::qWait(200);
        }
        advanceUntil(
            clock, [&] { return test.done.isSettled(); }, 150ms, 30s);
        QCOMPARE(test.failure(), text);
        QCOMPARE(!instances(rig).isEmpty(), started);
        // Whatever stopped the test, its process must end and its port must be free to listen on
        // again. In the rows where nothing was started the loop has nothing to check.
        for (const CoreStartRecord &record : instances(rig)) {
            QTRY_VERIFY(!processAlive(record.processId));
            QTcpServer free;
            QVERIFY(free.listen(QHostAddress::LocalHost, instancePort(record)));
        }
    }

    // A grant that names only a country still proves the exit; a quick test
    // without a download stops there.
    void aQuickTestOfACountryOnlyGrantReportsTheExitCheckOnly()
    {
        ManualClock clock;
        CoreRig rig(clock);
        // The country code stays in the grant, which is enough for the exit check to pass.
        const auto grant = rig.grantEdited([](nlohmann::ordered_json &object) { object.erase("expected_egress_ip"); });
        Running<NodeMeasurement> test(rig.driver->measureNode(grant, {}, true, false));
        advanceUntil(
            clock, [&] { return test.done.isSettled(); }, 100ms, 10s);
        const NodeMeasurement result = runTask(test.done.wait());
        // Zero stands for a latency that was not measured, since a measured one is at least 1. The
        // request count below confirms that the probe was not sent.
        QCOMPARE(result.probeLatencyMs, 0);
        QVERIFY(result.exitLatencyMs.value_or(0) >= 1);
        QCOMPARE(result.downloadMbps, std::nullopt);
        QCOMPARE(requestsTo(rig.probes, "/generate_204"), 0);
    }

    void aSecondTestOfTheSameNodeIsRefusedAndTheFirstGoesOn()
    {
        ManualClock clock;
        CoreRig rig(clock);
        Running<NodeMeasurement> first(rig.driver->measureNode(rig.grant(), {}, true, false));
        // Runs the second test to its end without moving the clock, so the refusal must not depend
        // on any timer.
        QCOMPARE(failureOf(rig.driver->measureNode(rig.grant(), {}, true, false)),
                 QStringLiteral("已有节点测试正在进行"));
        QVERIFY(!first.done.isSettled());
        advanceUntil(
            clock, [&] { return first.done.isSettled(); }, 100ms, 10s);
        QCOMPARE(first.failure(), QStringLiteral("<no failure>"));
        // One instance in total: the refused test did not start a core of its own.
        QCOMPARE(instances(rig).size(), 1);
    }

    void limitsFollowTheQuickOption_data()
    {
        // "limitMs" is the time on the manual clock that the hanging stage is given. For latency
        // it applies to one attempt and not to the whole sample.
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("limitMs");
        QTest::newRow("exit check, quick") << true << "exit" << 5000;
        QTest::newRow("exit check") << false << "exit" << 12000;
        QTest::newRow("latency attempt, quick") << true << "latency" << 3000;
        QTest::newRow("latency attempt") << false << "latency" << 5000;
        QTest::newRow("download, quick") << true << "download" << 5000;
        QTest::newRow("download") << false << "download" << 20000;
    }

    // Each stage hangs in turn; the latency and download probes leave their
    // failure in the result instead of failing the test.
    void limitsFollowTheQuickOption()
    {
        QFETCH(bool, quick);
        QFETCH(QString, stage);
        QFETCH(int, limitMs);
        ManualClock clock;
        CoreRig rig(clock);
        rig.probes.trace.hang = stage == QLatin1String("exit");
        // Both attempts must hang: the start of the second one marks the end of the first, and the
        // sample as a whole still has to fail.
        if (stage == QLatin1String("latency"))
            rig.probes.latencyAnswers = {LatencyAnswer{.hang = true}, LatencyAnswer{.hang = true}};
        rig.probes.download.hang = stage == QLatin1String("download");
        const QByteArray path = stage == QLatin1String("exit") ? "/cdn-cgi/trace"
            : stage == QLatin1String("latency")                ? "/generate_204"
                                                               : "/__down";
        // The download is asked for in the latency rows too, because a quick test without it stops
        // after the exit check.
        Running<NodeMeasurement> test(rig.driver->measureNode(rig.grant(), {}, quick, stage != QLatin1String("exit")));
        // Brings the test to the hanging stage, so that the limit is measured from about its first
        // request.
        advanceUntil(
            clock, [&] { return requestsTo(rig.probes, path) > 0 || test.done.isSettled(); }, 50ms, 10s);
        QCOMPARE(requestsTo(rig.probes, path), 1);

        // The latency sample's first attempt ends when its second one starts.
        const std::function<bool()> ended = [&] {
            return stage == QLatin1String("latency") ? requestsTo(rig.probes, path) > 1 : test.done.isSettled();
        };
        // The limit may have begun a little before the request was seen, so 300 ms are left as a
        // margin. With a limit of 5000 the stage must still be open after 4700 ms and must end
        // within the next 1000, which also leaves room for the pause between two latency attempts.
        const Milliseconds before(limitMs - 300);
        // The time advanced equals the whole span only if the condition did not come true on the
        // way, which proves that the stage did not end early.
        QCOMPARE(advanceUntil(clock, ended, 50ms, before), before);
        advanceUntil(clock, ended, 50ms, 1s);
        QVERIFY(ended());
        if (stage == QLatin1String("latency")) {
            // The download then runs on real time alone.
            advanceUntil(
                clock, [&] { return requestsTo(rig.probes, "/__down") > 0; }, 50ms, 10s);
            // The clock is left alone from here, so the download cannot run into its own limit
            // while its data arrives.
            QVERIFY(spinUntil([&] { return test.done.isSettled(); }));
        }
        // A failed exit check fails the whole test, so there is no result to look at.
        if (stage == QLatin1String("exit")) {
            QCOMPARE(test.failure(), QStringLiteral("经过该节点的实际 HTTPS 请求超时，未确认连接"));
            return;
        }
        const NodeMeasurement result = runTask(test.done.wait());
        QVERIFY(result.exitLatencyMs.value_or(0) >= 1);
        // The size asked for is 512 KiB for a quick test and 2 MiB otherwise. The download is the
        // last stage, so its request is the last one recorded.
        const QByteArray bytes = quick ? "bytes=524288" : "bytes=2097152";
        QVERIFY(rig.probes.server().requests().last().path.endsWith(bytes));
        if (stage == QLatin1String("latency")) {
            QCOMPARE(result.latencyError, QStringLiteral("Google 204 延迟测试超时"));
            QCOMPARE(result.probeLatencyMs, 0);
            QVERIFY(result.downloadMbps.has_value());
        } else {
            QCOMPARE(result.downloadError, QStringLiteral("节点下载测速超时"));
            QCOMPARE(result.downloadMbps, std::nullopt);
            QVERIFY(result.probeLatencyMs >= 1);
        }
    }

    void cancellingDuringTheDownloadReportsNoFurtherSample()
    {
        ManualClock clock;
        CoreRig rig(clock);
        // Slows the download down so that a sample is reported while data is still arriving; at
        // full speed it could be over before the cancel.
        rig.probes.downloadRateByExit.insert(rig.node.exitAddress(), 131072);
        QList<double> samples;
        Running<NodeMeasurement> test(rig.driver->measureNode(
            rig.grant(), [&](double mbps) { samples << mbps; }, true, true));
        advanceUntil(
            clock, [&] { return !samples.isEmpty() || test.done.isSettled(); }, 50ms, 10s);
        QVERIFY(!samples.isEmpty());
        // Taken before the cancel starts, so a sample reported while the cancel is in progress
        // counts as a failure as well.
        const qsizetype seen = samples.size();
        Running<void> cancelled(rig.driver->cancelMeasurements());
        advanceUntil(
            clock, [&] { return cancelled.done.isSettled(); }, 50ms, 5s);
        QCOMPARE(cancelled.failure(), QStringLiteral("<no failure>"));
        QCOMPARE(test.failure(), QStringLiteral("节点测试已取消"));
        QTest::qWait(200); // pieces still on their way are not reported either
        QCOMPARE(samples.size(), seen);
        QVERIFY(!processAlive(rig.lastCorePid()));
    }

    void aUserConnectOrStopDuringTheSetUpEndsTheTest_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::newRow("stop") << false;
        QTest::newRow("connect") << true;
    }

    void aUserConnectOrStopDuringTheSetUpEndsTheTest()
    {
        QFETCH(bool, connect);
        ManualClock clock;
        CoreRig rig(clock);
        auto seams = rig.seams();
        const Completion<void> gate;
        // Asked of the rig's own seam before it is replaced, so that the gated version can hand
        // out a real interface later.
        const auto physical = runTask(seams.resolveInterface(QString(), std::nullopt));
        // Shared because the seam is copied into the driver; the copy and this test must see the
        // same flag.
        auto reached = std::make_shared<bool>(false);
        seams.resolveInterface = [gate, physical, reached](QString, std::optional<OwnedTun>) {
            *reached = true;
            return afterGate(gate, physical);
        };
        DesktopXray driver([&rig] { return rig.policy; }, seams);
        Running<NodeMeasurement> test(driver.measureNode(rig.grant(), {}, false, false));
        QTRY_VERIFY(*reached); // past the executable check, which runs on a worker
        // Filled only in the connect row. The connect is started but not awaited yet, since the
        // driver uses the same gated seam for it and the gate opens further down.
        std::optional<Running<ConnectionEvidence>> user;
        if (connect)
            user.emplace(driver.connect(rig.grant(), ConnectionMode::localProxy));
        else
            runTask(driver.stop());
        gate.resolve();
        advanceUntil(
            clock, [&] { return test.done.isSettled() && (!user || user->done.isSettled()); }, 20ms, 5s);
        // Stop and connect end the test with the same text, and it ends before it has started a
        // core of its own.
        QCOMPARE(test.failure(), QStringLiteral("本机 TUN 已切换，请重新检测此节点"));
        QCOMPARE(instances(rig).size(), connect ? 1 : 0); // the user's core only
        if (user)
            QCOMPARE(user->failure(), QStringLiteral("<no failure>"));
        runTask(driver.stop());
    }

    // One verification serves every test that starts while it runs, and
    // all of them fail when it hangs past 10 s.
    void aHungExecutableCheckIsSharedAndEndsAtTenSeconds()
    {
        ManualClock clock;
        CoreRig rig(clock);
        int checks = 0;
        const Completion<QString> never;
        NodeMeasurementSeams seams = measurementSeams(rig);
        // Counts the calls and returns a wait that does not end, so the limit on the check is the
        // one thing that can settle the two tests.
        seams.findExecutable = [&checks, never] {
            ++checks;
            return never.wait();
        };
        NodeMeasurementRuns runs(seams, [] { return MeasurementRoute{}; });
        Running<NodeMeasurement> first(runs.measure(rig.grant(), {}, false, false));
        Running<NodeMeasurement> second(runs.measure(rig.grantAs(QStringLiteral("node-2")), {}, false, false));
        clock.advance(9900ms);
        // Real time for the event loop, so that a limit which ran out too early would show in the
        // next line.
        QTest::qWait(20);
        QVERIFY(!first.done.isSettled() && !second.done.isSettled());
        clock.advance(100ms);
        QCOMPARE(first.failure(), QStringLiteral("测速核心验证超时"));
        QCOMPARE(second.failure(), QStringLiteral("测速核心验证超时"));
        QCOMPARE(checks, 1);
    }

    // Every test of a run, together or one after another, is served by one
    // hash of the core while the file stays as it was; a core altered in
    // between is hashed again and refused.
    void theTestsOfARunHashTheCoreOnce()
    {
        ManualClock clock;
        CoreRig rig(clock);
        auto seams = rig.seams();
        // A copy of the installation that the driver uses. The hashes made through the driver are
        // expected to show in this copy's count.
        const CoreInstallation installation = seams.installation;
        DesktopXray driver([&rig] { return rig.policy; }, seams);
        // Two rounds of two tests give the four instances below, all on a single hash: the first
        // round covers tests that overlap, the second tests that come later.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(twoQuickTestsTogether(clock, rig, driver), bothPassed);
        }
        QCOMPARE(instances(rig).size(), 4);
        QCOMPARE(installation.digestsComputed(), 1);

        // One changed byte is enough for a second hash, which then fails the check. The count of
        // instances stays at four because the altered core is not run.
        rig.installation.flipByte(QStringLiteral("xray.exe"), 0);
        Running<NodeMeasurement> altered(driver.measureNode(rig.grant(), {}, true, false));
        advanceUntil(
            clock, [&] { return altered.done.isSettled(); }, 50ms, 10s);
        QCOMPARE(altered.failure(), QStringLiteral("Xray 核心校验失败，拒绝运行"));
        QCOMPARE(installation.digestsComputed(), 2);
        QCOMPARE(instances(rig).size(), 4);
    }

    // The system may offer a released port again at once.
    void testsStartedTogetherGetDistinctPortsFromARepeatingSource()
    {
        ManualClock clock;
        CoreRig rig(clock);
        auto seams = rig.seams();
        auto offered = std::make_shared<std::optional<quint16>>();
        // Offers every port twice: the first call draws a port and keeps it, the second returns
        // the same one and clears it. The calls give A, A, B, B, so the second test is offered the
        // first one's port and has to ask again.
        seams.freePort = [offered] {
            if (*offered)
                return *std::exchange(*offered, std::nullopt);
            *offered = freeLoopbackPort();
            return **offered;
        };
        DesktopXray driver([&rig] { return rig.policy; }, seams);
        QCOMPARE(twoQuickTestsTogether(clock, rig, driver), bothPassed);
        const auto started = instances(rig);
        QCOMPARE(started.size(), 2);
        QVERIFY(instancePort(started[0]) != instancePort(started[1]));
    }

    void anInstanceThatIgnoresTheStopIsKilledAtThreeSeconds_data()
    {
        QTest::addColumn<bool>("endSeen");
        QTest::newRow("its end is seen") << true;
        QTest::newRow("its end is not seen in time") << false;
    }

    // Killed at 3 s (on Windows by the ordinary stop, at once); one not seen
    // ending within 1 s more fails the cancel and stays tracked until its end
    // arrives.
    void anInstanceThatIgnoresTheStopIsKilledAtThreeSeconds()
    {
        QFETCH(bool, endSeen);
        // Where the ordinary stop already kills, the process cannot outlast it, so there is no
        // unseen end to test.
        if (ordinaryStopKills && !endSeen)
            QSKIP("the ordinary stop is already the kill, whose end the run's clean-up sees at once");
        ManualClock clock;
        CoreRig rig(clock);
        rig.script.setRuns({RunScript{.ignoreTerminate = true}});
        // Holds the run at its exit check, so that the instance is up and busy when the cancel
        // comes.
        rig.probes.trace.hang = true;
        NodeMeasurementRuns runs(measurementSeams(rig), [] { return MeasurementRoute{}; });
        Running<NodeMeasurement> test(runs.measure(rig.grant(), {}, false, false));
        advanceUntil(
            clock, [&] { return requestsTo(rig.probes, "/cdn-cgi/trace") > 0; }, 50ms, 10s);
        const qint64 pid = rig.lastCorePid();
        Running<void> cancelled(runs.cancel(nodeId));
        QTest::qWait(300); // the run reaches its clean-up
        if (endSeen) {
            if (!ordinaryStopKills) {
                // Stops 100 ms short of the limit, then waits in real time so that a kill sent too
                // early would be noticed.
                clock.advance(2900ms);
                QTest::qWait(100);
                QVERIFY(processAlive(pid));
                clock.advance(100ms);
            }
            QTRY_VERIFY(!processAlive(pid));
            QCOMPARE(cancelled.failure(), QStringLiteral("<no failure>"));
        } else {
            // Two steps, because the extra second begins once the kill has been sent. No wait
            // stands between them, which would give the end of the process time to be seen.
            clock.advance(3s);
            clock.advance(1s);
            QCOMPARE(cancelled.failure(), QStringLiteral("未能确认本次 Xray 进程已停止，请重试断开"));
            // The failed cancel does not drop the instance: it counts as lingering until its end
            // arrives, and then the count returns to zero by itself.
            QCOMPARE(runs.lingeringInstances(), 1);
            QTRY_COMPARE(runs.lingeringInstances(), 0);
        }
        QCOMPARE(test.failure(), QStringLiteral("节点测试已取消"));
        QVERIFY(!processAlive(pid));
    }
};

// No window system is needed, so the guiless main is used. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(NodeMeasurementRunsTest)
#include "test_node_measurement_runs.moc"
