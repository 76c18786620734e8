/*
 * Runs the DesktopXray driver against a rig of a scripted core process, a node and probe servers.
 * A connect verifies the core files, starts the core once to check the configuration and once to
 * run it, waits for its listeners and then proves the exit through the node. The tests read the
 * recorded starts, the ports in their configurations and the failure text. Tests of time limits
 * use a manual clock, but processes and sockets still run in real time, so they alternate between
 * advancing the clock and waiting for events.
 */
#include <core_rig.h>
#include <driver_test_steps.h>
#include <run_task.h>

#include <core/driver/desktop_xray.h>
#include <core/xray/core_adapter.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>
#include <storage/client_directory.h>
#include <storage/local_ports_memory.h>
#include <support/http_client.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

// These let the types serve as test data columns, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(tavrin::RoutingPreset)
Q_DECLARE_METATYPE(tavrin::test::CheckScript)

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// The server is local, so the port is free again on return. A true answer means that nothing held
// the port on the loopback address at that moment.
bool portBindable(quint16 port)
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, port);
}

// The rig's seams with the local ports kept in the storage directory, which
// this forgets any earlier test's ports in.
CoreDriverSeams rememberingSeams(const CoreRig &rig)
{
    // The result is ignored because a missing file is just as good. This has to happen before the
    // first connect, which would otherwise recall the old ports.
    QFile::remove(QDir(runTask(clientStorageDirectory())).filePath(QStringLiteral("local-ports.json")));
    auto seams = rig.seams();
    seams.recallLocalPorts = &loadLocalProxyPorts;
    seams.rememberLocalPorts = &writeLocalProxyPorts;
    return seams;
}

// The HTTP and SOCKS ports of the last start, after a connect in the
// local-ports mode.
QList<quint16> lastLocalPorts(const CoreRig &rig)
{
    // In this mode a configuration names four ports, HTTP first and SOCKS second. There must have
    // been a start already, since the last record of an empty list is not valid.
    return configuredPorts(rig.script.records().last()).mid(0, 2);
}

} // namespace

class DesktopXrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // The whole path: files, check, start, readiness, the exit proven
    // through the node, and traffic of the local port leaving by the node.
    void connectsThroughTheNodeAndStopsWithNothingLeft()
    {
        CoreRig rig(systemClock());
        QList<ConnectionPhase> phases;
        auto environment = rig.script.environment();
        // A user's own setting in another spelling must not reach the core; the comparison below
        // expects just two names, both pointing at the installation directory.
        environment.insert(QStringLiteral("Xray.Location.Asset"), QStringLiteral("/elsewhere"));
        auto seams = rig.seams();
        seams.environment = environment;
        // Declared after the rig it refers to, so it is destroyed first and the captured reference
        // stays valid.
        DesktopXray driver([&rig] { return rig.policy; }, std::move(seams));

        const auto evidence = runTask(
            driver.connect(rig.grant(), ConnectionMode::localProxy, [&](ConnectionPhase phase) { phases << phase; }));
        QCOMPARE(evidence.exitAddress(), rig.node.exitAddress());
        QCOMPARE(evidence.exitCountry(), QStringLiteral("US"));
        QVERIFY(evidence.verified());
        // A missing latency counts as 0 and fails as well.
        QVERIFY(evidence.latencyMs().value_or(0) >= 1);
        QCOMPARE(phases, (QList{ConnectionPhase::preparing, ConnectionPhase::connecting, ConnectionPhase::verifying}));

        const auto records = rig.script.records();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].arguments, coreArguments(CoreInvocation::configurationCheck));
        QCOMPARE(records[1].arguments, coreArguments(CoreInvocation::run));
        const auto configuration = nlohmann::ordered_json::parse(records[1].standardInput.toStdString());
        // Parsing and dumping again must give the same bytes, so the input is one compact JSON
        // document with nothing before or after it.
        QCOMPARE(records[1].standardInput, QByteArray::fromStdString(configuration.dump()));
        // The run gets byte for byte the configuration that passed the check.
        QCOMPARE(records[0].standardInput, records[1].standardInput);
        const QString assetDirectory = QDir::toNativeSeparators(rig.installation.directory());
        const QMap<QString, QString> assets{{QStringLiteral("XRAY_LOCATION_ASSET"), assetDirectory},
                                            {QStringLiteral("xray.location.asset"), assetDirectory}};
        QCOMPARE(records[1].assetEnvironment, assets);
        const QList<quint16> ports = configuredPorts(records[1]);
        // Putting the ports in a set drops duplicates, so a size of 4 proves that there are four
        // and that they all differ.
        QCOMPARE(QSet<quint16>(ports.begin(), ports.end()).size(), 4);
        QCOMPARE(evidence.localProxyPort(), std::optional<int>(ports[0]));

        // The user's own traffic through the local HTTP port leaves by the node.
        HttpClient user(systemClock(), ProxyChoice::loopbackHttpProxy, ports[0]);
        auto exchange = user.start(
            {"GET", QUrl(QStringLiteral("https://%1/cdn-cgi/trace").arg(ProbeServer::hostNames()[0])), {}, {}});
        runTask(exchange->waitForHead(5s, 5s));
        QCOMPARE(exchange->status(), 200);
        // The probe server sees the node's exit address as its peer, which it would not if the
        // core had sent the request out directly.
        QCOMPARE(rig.probes.server().requests().last().peerAddress, rig.node.exitAddress());
        exchange.reset();

        runTask(driver.stop());
        QVERIFY(!processAlive(records[1].processId));
        // Every port of the run has to be free once the stop has completed.
        for (const quint16 port : ports)
            QVERIFY2(portBindable(port), qPrintable(QString::number(port)));
    }

    void refusesCoreFilesThatAreMissingOrAltered_data()
    {
        QTest::addColumn<RoutingPreset>("preset");
        QTest::addColumn<QString>("brokenFile");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("message");
        const QString rules = QStringLiteral("路由规则库缺失或校验失败，请完整解压或重新安装。");
        QTest::newRow("core missing") << RoutingPreset::global << "xray.exe" << true
                                      << QStringLiteral("未安装固定版本的 Xray 核心，请查看安装说明");
        QTest::newRow("core altered") << RoutingPreset::global << "xray.exe" << false
                                      << QStringLiteral("Xray 核心校验失败，拒绝运行");
        QTest::newRow("bypass without geosite") << RoutingPreset::bypassChina << "geosite.dat" << true << rules;
        QTest::newRow("bypass with geoip altered") << RoutingPreset::bypassChina << "geoip.dat" << false << rules;
        QTest::newRow("proxy list without geoip") << RoutingPreset::proxyList << "geoip.dat" << true << rules;
        QTest::newRow("proxy list with geosite altered") << RoutingPreset::proxyList << "geosite.dat" << false << rules;
        // The only row that connects. The test removes geoip.dat as well here, so it shows that
        // the global preset needs neither rule file.
        QTest::newRow("global needs no rule files") << RoutingPreset::global << "geosite.dat" << true << "<no failure>";
    }

    // Damages one file of an otherwise good installation, either by removing it or by flipping its
    // first byte, and expects the refusal that fits the preset.
    void refusesCoreFilesThatAreMissingOrAltered()
    {
        QFETCH(RoutingPreset, preset);
        QFETCH(QString, brokenFile);
        QFETCH(bool, removed);
        QFETCH(QString, message);
        CoreRig rig(systemClock(), preset);
        if (removed)
            rig.installation.remove(brokenFile);
        else
            rig.installation.flipByte(brokenFile, 0);
        // Takes both rule files away in the two rows that remove geosite.dat.
        if (brokenFile == QLatin1String("geosite.dat") && removed)
            rig.installation.remove(QStringLiteral("geoip.dat"));

        QCOMPARE(failureOf(rig.driver->connect(rig.grant(), ConnectionMode::localProxy)), message);
        // A refusal must come before any process is started, so the records are empty exactly when
        // a failure is expected.
        QCOMPARE(rig.script.records().isEmpty(), message != QLatin1String("<no failure>"));
        // Stopping must also succeed when the connect was refused and nothing runs.
        runTask(rig.driver->stop());
    }

    void aBuildWithoutPinnedDigestsRefusesEveryCore()
    {
        CoreRig rig(systemClock());
        auto seams = rig.seams();
        // The files on disk stay intact and only the list of digests is empty, so the refusal
        // comes from having nothing to compare with.
        seams.installation = CoreInstallation(rig.installation.directory(), {});
        DesktopXray driver([&rig] { return rig.policy; }, std::move(seams));
        QCOMPARE(failureOf(driver.connect(rig.grant(), ConnectionMode::localProxy)),
                 QStringLiteral("Xray 核心校验失败，拒绝运行"));
    }

    void aCoreChangedBetweenConnectsIsRefused_data()
    {
        QTest::addColumn<bool>("timeKept");
        QTest::newRow("altered") << false;
        // The writer can set the modification time back, not the change time.
        QTest::newRow("altered with its modification time put back") << true;
    }

    // An unchanged core is hashed once however often the user connects; one
    // changed between two connects is hashed again and refused.
    void aCoreChangedBetweenConnectsIsRefused()
    {
        QFETCH(bool, timeKept);
        CoreRig rig(systemClock());
        auto seams = rig.seams();
        // Copied before the seams are moved into the driver. The copy shares its digest count with
        // the driver's own, which is how the test can watch the hashing.
        const CoreInstallation installation = seams.installation;
        DesktopXray driver([&rig] { return rig.policy; }, std::move(seams));
        for (int connect = 0; connect < 2; ++connect) {
            runTask(driver.connect(rig.grant(), ConnectionMode::localProxy));
            runTask(driver.stop());
        }
        QCOMPARE(installation.digestsComputed(), 1);
        const qsizetype starts = rig.script.records().size();

        // Read before the byte is flipped, because writing changes it.
        const QDateTime modified = QFileInfo(rig.installation.executable()).lastModified();
        // Flipping the last byte keeps the size the same, so the size cannot give the change away.
        rig.installation.flipByte(QStringLiteral("xray.exe"), QFileInfo(rig.installation.executable()).size() - 1);
        if (timeKept) {
            QFile core(rig.installation.executable());
            QVERIFY(core.open(QIODevice::ReadWrite) && core.setFileTime(modified, QFileDevice::FileModificationTime));
        }

        QCOMPARE(failureOf(driver.connect(rig.grant(), ConnectionMode::localProxy)),
                 QStringLiteral("Xray 核心校验失败，拒绝运行"));
        // One digest for the first two connects and one for the changed file; a reused result
        // would leave the count at 1 and start the altered core.
        QCOMPARE(installation.digestsComputed(), 2);
        QCOMPARE(rig.script.records().size(), starts);
    }

    void aRejectedOrHangingCheckStartsNothing_data()
    {
        QTest::addColumn<CheckScript>("check");
        // The check exits by itself with code 23, a plain rejection. The other row has no exit
        // code and has to be ended by the driver.
        QTest::newRow("exit 23") << CheckScript{23, 0, false};
        QTest::newRow("hangs until killed") << CheckScript{std::nullopt, 0, true};
    }

    void aRejectedOrHangingCheckStartsNothing()
    {
        QFETCH(CheckScript, check);
        ManualClock clock;
        CoreRig rig(clock);
        rig.script.setCheck(check);
        Running<ConnectionEvidence> connect(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        // The check process must be running before the clock moves, or its time limit might not
        // have begun.
        QTRY_COMPARE(rig.script.records().size(), 1);
        if (check.hang) {
            // The helper returns how much time it advanced. Getting the full 9 s back means the
            // connect was still waiting after nine steps; the tenth, below, ends it.
            QCOMPARE(advanceUntil(
                         clock, [&] { return connect.done.isSettled(); }, 1s, 9s),
                     9s);
            clock.advance(1s);
        }
        QCOMPARE(connect.failure(), QStringLiteral("Xray 拒绝此连接配置，未更改网络"));
        // Still only the check: the run was never started.
        QCOMPARE(rig.script.records().size(), 1);
        QTRY_VERIFY(!processAlive(rig.script.records()[0].processId));
    }

    // A core slow to listen still connects; one that never listens fails at
    // 4 s of virtual time and is stopped.
    void readinessWaitsFourSecondsForTheListeners()
    {
        ManualClock clock;
        CoreRig rig(clock);
        rig.script.setRuns({RunScript{.noListeners = true}});
        Running<ConnectionEvidence> connect(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        // Returns once the core process is there, with the clock still at zero, so the steps below
        // measure the wait for listeners from its start.
        QTRY_VERIFY(rig.lastCorePid() != 0);
        const auto settled = [&] { return connect.done.isSettled(); };
        // All 39 steps of 100 ms pass without an end, so the driver does not give up early. The
        // next few steps cross the 4 s limit.
        QCOMPARE(advanceUntil(clock, settled, 100ms, 3900ms), 3900ms);
        // Past the limit the connect gives up; its clean-up then runs in real time.
        advanceUntil(clock, settled, 100ms, 300ms);
        QTRY_VERIFY(settled());
        QCOMPARE(connect.failure(), QStringLiteral("Xray 本机监听或 TUN 网卡启动超时"));
        QTRY_VERIFY(!processAlive(rig.lastCorePid()));
    }

    // Every connect waits on this look, so listeners that opened are seen
    // within a short poll, not a whole slow one later.
    void listenersAreNoticedSoonAfterTheyOpen()
    {
        ManualClock clock;
        CoreRig rig(clock);
        // This delay is real time in the core process, while the driver's pause between looks runs
        // on the manual clock.
        rig.script.setRuns({RunScript{.startDelayMs = 300}});
        bool verifying = false;
        Running<ConnectionEvidence> connect(
            rig.driver->connect(rig.grant(), ConnectionMode::localProxy, [&](ConnectionPhase phase) {
                // Once set, the flag stays set even if later phases are reported.
                verifying = verifying || phase == ConnectionPhase::verifying;
            }));
        // The first look found nothing; the driver sleeps on the clock.
        QTRY_VERIFY(rig.script.records().size() == 2 && rig.script.records().last().listeningAtMs);
        // The listeners are open by now, but with the clock standing still the driver has not
        // looked again.
        QVERIFY(!verifying);
        // One look later must be enough, so the pause between looks may not exceed 25 ms here.
        clock.advance(25ms);
        QTRY_VERIFY(verifying);
        advanceUntil(
            clock, [&] { return connect.done.isSettled(); }, 100ms, 10s);
        QCOMPARE(connect.failure(), QStringLiteral("<no failure>"));
        runTask(rig.driver->stop());
    }

    // Uses the real clock: 3.5 s lies within the 4 s limit and leaves half a second for the rest
    // of the start.
    void aCoreThatStartsInThreeAndAHalfSecondsConnects()
    {
        CoreRig rig(systemClock());
        rig.script.setRuns({RunScript{.startDelayMs = 3500}});
        const auto evidence = runTask(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        QVERIFY(evidence.verified());
        runTask(rig.driver->stop());
    }

    void aWrongExitIsRefused_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("probeDirect");
        QTest::newRow("another address") << "127.0.0.99" << false;
        // The grant keeps the rig's default expectation, but the core sends the probe past the
        // node, so the address that is seen differs.
        QTest::newRow("probe traffic sent direct") << "" << true;
    }

    void aWrongExitIsRefused()
    {
        QFETCH(QString, expected);
        QFETCH(bool, probeDirect);
        CoreRig rig(systemClock());
        rig.script.setRuns({RunScript{.probeDirect = probeDirect}});
        const auto grant = rig.grant(expected.isEmpty() ? std::nullopt : std::optional(expected));
        QCOMPARE(failureOf(rig.driver->connect(grant, ConnectionMode::localProxy)),
                 QStringLiteral("实际出口与已签名授权中的预期出口不符，已停止连接"));
        // A refused exit must not leave the core running.
        QTRY_VERIFY(!processAlive(rig.lastCorePid()));
    }

    // A node that closes the tunnel fails the check at once; one that never
    // answers fails it at 12 s of virtual time.
    void aNodeThatClosesOrStallsTheTunnel()
    {
        ManualClock clock;
        CoreRig rig(clock);
        rig.node.setRefusing(true);
        Running<ConnectionEvidence> refused(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        // Advancing stops as soon as the node has been reached. The failure then follows without
        // more virtual time, which shows that it is not a timeout.
        advanceUntil(
            clock, [&] { return refused.done.isSettled() || rig.node.connectionCount() > 0; }, 100ms, 3s);
        QTRY_VERIFY(refused.done.isSettled());
        QCOMPARE(refused.failure(), QStringLiteral("经过该节点的实际 HTTPS 无法建立，未确认连接"));

        // The answer stalls once the request went out through the tunnel.
        rig.node.setRefusing(false);
        rig.probes.trace.hang = true;
        // The same driver connects again without a stop in between, so a failed connect has to
        // leave it ready for the next.
        Running<ConnectionEvidence> stalled(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        advanceUntil(
            clock, [&] { return rig.probes.server().requestCount() > 0; }, 100ms, 5s);
        // Exactly one request, because the refused connect never got as far as the probe server.
        QTRY_COMPARE(rig.probes.server().requestCount(), 1);
        // Twenty-two steps of 500 ms pass without an end; the two that follow bring the total to
        // the 12 s limit.
        QCOMPARE(advanceUntil(
                     clock, [&] { return stalled.done.isSettled(); }, 500ms, 11s),
                 11s);
        advanceUntil(
            clock, [&] { return stalled.done.isSettled(); }, 500ms, 1s);
        QCOMPARE(stalled.failure(), QStringLiteral("经过该节点的实际 HTTPS 请求超时，未确认连接"));
    }

    void aStopCancelsTheConnectWhereverItWaits_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("check") << "check";
        QTest::newRow("readiness") << "readiness";
        QTest::newRow("exit probe") << "probe";
    }

    // Holds the connect at one chosen stage, waits until it has really got there, and then stops
    // the driver. The stop has to finish and the connect has to report a cancellation, whichever
    // wait it interrupted.
    void aStopCancelsTheConnectWhereverItWaits()
    {
        QFETCH(QString, stage);
        ManualClock clock;
        CoreRig rig(clock);
        if (stage == QLatin1String("check"))
            rig.script.setCheck(CheckScript{std::nullopt, 0, true});
        if (stage == QLatin1String("readiness"))
            rig.script.setRuns({RunScript{.noListeners = true}});
        if (stage == QLatin1String("probe"))
            rig.node.setAnswerDelay(1h);
        Running<ConnectionEvidence> connect(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        if (stage == QLatin1String("check"))
            QTRY_COMPARE(rig.script.records().size(), 1);
        else if (stage == QLatin1String("readiness"))
            QTRY_VERIFY(rig.lastCorePid() != 0);
        else
            advanceUntil(
                clock, [&] { return rig.node.connectionCount() > 0; }, 100ms, 3s);

        // Started without waiting for it, since the stop may itself need the clock to move before
        // it can finish.
        const Completion<void> stopped = startTask(rig.driver->stop());
        advanceUntil(
            clock, [&] { return stopped.isSettled(); }, 100ms, 3s);
        runTask(stopped.wait());
        // A connect between two looks at its listeners notices at the next one.
        advanceUntil(
            clock, [&] { return connect.done.isSettled(); }, 100ms, 1s);
        QCOMPARE(connect.failure(), QStringLiteral("连接操作已取消"));
        // Covers the check process as well as the run, so neither may survive or keep a port.
        for (const auto &record : rig.script.records()) {
            QTRY_VERIFY(!processAlive(record.processId));
            for (const quint16 port : configuredPorts(record))
                QVERIFY(portBindable(port));
        }
    }

    // The user points programs at the local ports once: later connections,
    // also after the client started again, listen on the same ones.
    void theLocalPortsStayTheSameFromConnectionToConnection()
    {
        CoreRig rig(systemClock());
        const CoreDriverSeams seams = rememberingSeams(rig);
        QList<quint16> first;
        for (int start = 0; start < 2; ++start) {
            // A new driver per round stands for a restarted client. Nothing in memory passes from
            // one to the next, so the second finds the ports only through the stored file.
            DesktopXray driver([&rig] { return rig.policy; }, seams);
            for (int connect = 0; connect < 2; ++connect) {
                runTask(driver.connect(rig.grant(), ConnectionMode::localProxy));
                const QList<quint16> ports = lastLocalPorts(rig);
                if (first.isEmpty())
                    first = ports;
                QCOMPARE(ports, first);
                QCOMPARE(driver.localProxyPorts(), LocalProxyPorts::create(ports[0], ports[1]));
                runTask(driver.stop());
                // The ports are reported only while connected, although they stay remembered on
                // disk.
                QVERIFY(!driver.localProxyPorts());
            }
        }
    }

    void aRememberedPortTakenElsewhereGivesFreshPorts_data()
    {
        QTest::addColumn<int>("taken");
        QTest::newRow("HTTP port taken") << 0;
        QTest::newRow("SOCKS port taken") << 1;
    }

    // Another program on a remembered port costs the user the familiar
    // ports, never the connection; the fresh ones are remembered instead.
    void aRememberedPortTakenElsewhereGivesFreshPorts()
    {
        QFETCH(int, taken);
        CoreRig rig(systemClock());
        DesktopXray driver([&rig] { return rig.policy; }, rememberingSeams(rig));
        runTask(driver.connect(rig.grant(), ConnectionMode::localProxy));
        const QList<quint16> remembered = lastLocalPorts(rig);
        // The core has to release its ports first, or the listen below would fail.
        runTask(driver.stop());

        QTcpServer other;
        // The index picks the port to block: 0 is HTTP, 1 is SOCKS.
        QVERIFY(other.listen(QHostAddress::LocalHost, remembered[taken]));
        const auto evidence = runTask(driver.connect(rig.grant(), ConnectionMode::localProxy));
        QVERIFY(evidence.verified());
        const QList<quint16> fresh = lastLocalPorts(rig);
        QVERIFY(!fresh.contains(remembered[taken]));
        runTask(driver.stop());
        // Frees the old port again, so the last connect could have used either pair. Getting the
        // fresh one shows that it replaced the old pair in storage.
        other.close();

        runTask(driver.connect(rig.grant(), ConnectionMode::localProxy));
        QCOMPARE(lastLocalPorts(rig), fresh);
        runTask(driver.stop());
    }

    void aPublishedCoreThatDiesIsReportedOnce()
    {
        CoreRig rig(systemClock());
        QSignalSpy failures(rig.driver.get(), &DesktopXray::failures);
        runTask(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        // Killed from outside after the connect has completed, so the driver has to notice by
        // itself.
        killProcess(rig.lastCorePid());
        QTRY_COMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(), QStringLiteral("Xray 已停止，已恢复本次连接的网络设置"));
        QVERIFY(!rig.driver->exitProbePort());
        runTask(rig.driver->stop());
        // Leaves time for a late second report; a stop after the death must not raise one.
        QTest::qWait(50);
        QCOMPARE(failures.size(), 1);
    }

    void aDriverThatGoesTakesItsCoreWithIt()
    {
        CoreRig rig(systemClock());
        runTask(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        // Read while the driver still exists. Destroying it without a stop must end the process
        // too.
        const qint64 pid = rig.lastCorePid();
        rig.driver.reset();
        QTRY_VERIFY(!processAlive(pid));
    }

    // A core that ignores the ordinary stop is forced at 2 s (on Windows the
    // ordinary stop already ends it, with no virtual time passing); one
    // whose end is not seen within 3 s is kept, reported, and stopped by the
    // next stop.
    void aCoreThatIgnoresTheStopIsForcedThenKept()
    {
        ManualClock clock;
        CoreRig rig(clock);
        // One script for each of the two connects, both ignoring the ordinary stop.
        rig.script.setRuns({RunScript{.ignoreTerminate = true}, RunScript{.ignoreTerminate = true}});
        Running<ConnectionEvidence> first(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        advanceUntil(
            clock, [&] { return first.done.isSettled(); }, 100ms, 10s);
        QCOMPARE(first.failure(), QStringLiteral("<no failure>"));
        const qint64 pid = rig.lastCorePid();

        const Completion<void> stopped = startTask(rig.driver->stop());
        if (!ordinaryStopKills) {
            clock.advance(1900ms);
            // Real time in which a core forced too early would die. At 1.9 s it must still be
            // alive, and the next 100 ms complete the 2 s.
            QTest::qWait(100);
            QVERIFY(processAlive(pid));
            clock.advance(100ms);
        }
        QTRY_VERIFY(!processAlive(pid));
        QTRY_VERIFY(stopped.isSettled());
        runTask(stopped.wait());

        Running<ConnectionEvidence> second(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
        advanceUntil(
            clock, [&] { return second.done.isSettled(); }, 100ms, 10s);
        QCOMPARE(second.failure(), QStringLiteral("<no failure>"));
        // Both waits run out before the event loop sees the end.
        const Completion<void> unconfirmed = startTask(rig.driver->stop());
        // No events run between these two advances, so even a core that has already ended goes
        // unnoticed: 2 s for the ordinary stop and 1 s after forcing make the 3 s.
        clock.advance(2s);
        clock.advance(1s);
        QCOMPARE(failureOf(unconfirmed.wait()), QStringLiteral("未能确认本次 Xray 进程已停止，请重试断开"));
        // The driver kept the process after the failed stop, so this one can confirm its end. The
        // check below needs no waiting, because a stop completes only after that.
        runTask(rig.driver->stop());
        QVERIFY(!processAlive(rig.lastCorePid()));
    }
};

QTEST_GUILESS_MAIN(DesktopXrayTest)
#include "test_desktop_xray.moc"
