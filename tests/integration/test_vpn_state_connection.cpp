/*
 * Takes a connection through its whole life: granting, verifying the exit, renewing the lease,
 * losing and regaining the core, live statistics, disconnecting and the TUN switch. Each test or
 * data row builds its own ConnectionClient, with a scripted controller, core process and probe
 * server behind it. Processes and sockets run in real time while limits and pauses follow a
 * virtual clock, so a test first waits for work to settle and then advances the clock; otherwise
 * limits could expire on work that is merely slow. Results are read from the public state, and
 * timers, lease and reconnect intent through VpnStateProbe.
 */
#include <connection_client.h>
#include <scripted_tun_guard.h>
#include <vpn_state_probe.h>

#include <support/method_channel.h>

#include <QTest>

// Lets the data tables carry these enums through addColumn and QFETCH. The declarations must stand
// outside any namespace and before their first use.
Q_DECLARE_METATYPE(tavrin::ConnectionMode)
Q_DECLARE_METATYPE(tavrin::ConnectionPhase)

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Used both as a node's failure mark and as the end of the notice after a whole run has failed, so
// the two have to carry the same wording.
const QString exitMismatch = QStringLiteral("实际出口与已签名授权中的预期出口不符，已停止连接");

// The phase the state showed at the start and every one after, once per change.
struct PhaseLog {
    // Holds at least the phase at construction, so last() below never meets an empty list.
    QList<ConnectionPhase> phases;
    // Ties the connection to this log, since the lambda captures this. Being the last member it is
    // destroyed first, and the signal is cut off before the list goes away.
    QObject context;

    explicit PhaseLog(VpnState &state) : phases{state.connection().phase()}
    {
        // The signal also reports changes that have nothing to do with the phase, so an unchanged
        // phase is skipped. A phase that is passed through is recorded only if the state notifies
        // while it lasts.
        QObject::connect(&state, &VpnState::changed, &context, [this, &state] {
            const ConnectionPhase phase = state.connection().phase();
            if (phases.last() != phase)
                phases << phase;
        });
    }
};

// The virtual time each reconnect waited, from its scheduling to its start.
struct PauseLog {
    QList<Milliseconds> pauses;
    // Set while a reconnect timer is pending, empty otherwise.
    std::optional<Milliseconds> since;
    QObject context;

    explicit PauseLog(ConnectionClient &c)
    {
        QObject::connect(&c.state(), &VpnState::changed, &context, [this, &c] {
            // Compares the timer's presence with the last notification. If it appears at 10 s and
            // is gone at 13 s, 3 s is recorded and since is cleared for the next wait.
            // Notifications during a wait change nothing.
            const bool waiting = bool(VpnStateProbe::connection(c.state()).reconnect().timer);
            if (waiting && !since)
                since = c.clock().elapsed();
            else if (!waiting && since)
                pauses << c.clock().elapsed() - *std::exchange(since, std::nullopt);
        });
    }
};

// Gives write access to the internals as well; the TUN test uses it to set a mode and phase
// without running a connection.
ConnectionState &connection(ConnectionClient &c)
{
    return VpnStateProbe::connection(c.state());
}

ConnectionPhase phaseOf(ConnectionClient &c)
{
    return c.state().connection().phase();
}

// True when neither an exit check nor a renewal is in flight. One that is merely scheduled for
// later does not count.
bool leaseQuiet(ConnectionClient &c)
{
    const LeaseWatch &watch = connection(c).leaseWatch();
    return !watch.exitCheckGeneration && !watch.renewCancellation;
}

// Lets `duration` of virtual time pass in steps of at most 5 s, each once
// the exit check or renewal in flight has ended, so that none of their
// limits runs out for want of real time.
void pass(ConnectionClient &c, Milliseconds duration)
{
    // For 12 s the steps are 5 s, 5 s and 2 s. A duration of zero or less advances nothing and
    // just waits for quiet.
    while (duration > 0ms) {
        spinUntil([&] { return leaseQuiet(c); });
        const Milliseconds step = std::min<Milliseconds>(duration, 5s);
        c.clock().advance(step);
        duration -= step;
    }
    // The last step may have started a check or renewal; callers read its outcome straight after
    // this returns.
    spinUntil([&] { return leaseQuiet(c); });
}

// Whether the next grant request goes out at `at`, not a millisecond earlier.
bool grantRequestedAt(ConnectionClient &c, const QDateTime &at)
{
    // Compared for exactly one more request below, so a second request sent too soon fails the
    // check as well.
    const int before = c.grantRequests();
    const Milliseconds wait{c.clock().now().msecsTo(at)};
    // With a request due in 480 s, 479 999 ms pass first and the count must not have moved; the
    // final millisecond then has to bring the request.
    if (wait > 0ms) {
        pass(c, wait - 1ms);
        if (c.grantRequests() != before)
            return false;
    }
    // Advancing by 0 ms still fires a timer that is already due, as with a renewal scheduled at
    // once. A time already past returns false, because its punctuality can no longer be shown.
    c.clock().advance(wait > 0ms ? 1ms : 0ms);
    return wait >= 0ms && spinUntil([&] { return c.grantRequests() == before + 1; });
}

// Ends the process without telling the state, which must therefore treat it as a lost connection
// and not as a disconnect.
void killCore(ConnectionClient &c)
{
    killProcess(c.rig->lastCorePid());
}

// The body is empty, so the client has nothing but the HTTP status to act on.
ScriptedResponse status(int code)
{
    return ScriptedResponse::json(code, "");
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. A row is a full run with a new client.
class VpnStateConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // Connecting.

    void aConnectShowsEveryPhaseInOrderAndPublishesTheVerifiedExit()
    {
        ConnectionClient c({"n1"});
        // Created before connecting, so the log begins with disconnected and the whole path can be
        // compared.
        PhaseLog log(c.state());
        QVERIFY(connectTo(c, "n1"));
        QCOMPARE(log.phases,
                 (QList{ConnectionPhase::disconnected, ConnectionPhase::authorizing, ConnectionPhase::preparing,
                        ConnectionPhase::connecting, ConnectionPhase::verifying, ConnectionPhase::connected}));
        QCOMPARE(c.state().connection().evidence()->exitAddress(), c.rig->node.exitAddress());
        // The ports differ from run to run, so the expected values come from the configuration the
        // core was actually started with: the first and second entries, in that order.
        const QList<quint16> ports = configuredPorts(c.rig->script.records().last());
        QCOMPARE(c.state().connection().localProxyPorts(), LocalProxyPorts::create(ports[0], ports[1]));
        QCOMPARE(c.state().connection().activeNode()->id, QStringLiteral("n1"));
        QCOMPARE(c.state().connection().recentNodeIds(), QList<QString>{"n1"});
        // This intent is what a later reconnect goes by: the same user, mode and node. Tests below
        // check that it is gone once reconnecting is no longer wanted.
        QVERIFY(connection(c).reconnect().intent
                == (ReconnectIntent{QStringLiteral("alice"), ConnectionMode::localProxy, QStringLiteral("n1")}));
        QVERIFY(connection(c).leaseWatch().leaseExpiresAt == c.controller.grantExpiry);
        QVERIFY(!c.state().notice());
    }

    void aNodeReachableOnlyDirectlyIsGrantedTheAlternatePath()
    {
        ConnectionClient c({"n1"});
        NodeEntry node = c.node("n1");
        // Changes a copy, not the catalog. The node can still be reached directly, which is enough
        // to connect as long as the grant asks for the alternate path.
        node.canConnect = false;
        // Started sets the task going and lets the test watch done while runUntil drives the
        // client.
        Started connect(c.state().connect(node));
        QVERIFY(runUntil(c, [&] { return connect.done.isSettled(); }));
        QCOMPARE(phaseOf(c), ConnectionPhase::connected);
        // The default of false makes a request without the field fail here too.
        QCOMPARE(c.controller.lastBody("/v1/connect/grants").value("allow_alternate_path", false), true);
    }

    void aUsedUpQuotaFailsWithoutAskingForAGrant()
    {
        ConnectionClient c({"n1"});
        c.controller.usage["quota_bytes"] = 1000;
        // Usage equal to the quota already counts as used up.
        c.controller.usage["used_bytes"] = 1000;
        // The connect decides from the usage the state holds, so the new figures have to be
        // fetched first.
        runTask(c.state().refresh());
        runTask(c.state().connect(c.node("n1")));
        QCOMPARE(phaseOf(c), ConnectionPhase::failed);
        QCOMPARE(c.state().notice(), QStringLiteral("本月账号额度已用完"));
        QCOMPARE(c.grantRequests(), 0);
    }

    void anAutomaticRunGoesOnPastNodesThatFailTheExitCheck_data()
    {
        QTest::addColumn<QStringList>("wrongExit");
        QTest::addColumn<bool>("connectable");
        QTest::addColumn<ConnectionPhase>("phase");
        QTest::addColumn<QString>("notice");
        // Two nodes fail and the third connects: three grants, two failure marks and no notice,
        // because the run as a whole succeeded.
        QTest::newRow("third connects") << QStringList{"n1", "n2"} << true << ConnectionPhase::connected << QString();
        QTest::newRow("all three fail") << QStringList{"n1", "n2", "n3"} << true << ConnectionPhase::failed
                                        << QStringLiteral("已尝试 3 条线路。") + exitMismatch;
        QTest::newRow("none connectable")
            << QStringList{} << false << ConnectionPhase::failed << QStringLiteral("没有可连接的节点");
    }

    void anAutomaticRunGoesOnPastNodesThatFailTheExitCheck()
    {
        QFETCH(QStringList, wrongExit);
        QFETCH(bool, connectable);
        QFETCH(ConnectionPhase, phase);
        QFETCH(QString, notice);
        ConnectionClient c({"n1", "n2", "n3"});
        c.wrongExit = QSet<QString>(wrongExit.begin(), wrongExit.end());
        QList<NodeEntry> candidates;
        for (const QString id : {"n1", "n2", "n3"}) {
            NodeEntry node = c.node(id);
            // Both ways to the node have to be closed. With just canConnect cleared it would still
            // be tried over the alternate path.
            if (!connectable)
                node.canConnect = node.canTestDirect = false;
            candidates << node;
        }
        // The run is given the current generation, the number that changes when a connection is
        // given up.
        Started run(
            VpnStateProbe::connectCandidates(c.state(), candidates, c.state().connection().connectionGeneration()));
        QVERIFY(runUntil(c, [&] { return run.done.isSettled(); }));
        QCOMPARE(phaseOf(c), phase);
        QCOMPARE(c.state().notice().value_or(QString()), notice);
        const MeasurementState &marks = c.state().measurements();
        // The node that connected must not be marked, hence the exact size and not just a lookup
        // of the failed ones.
        QCOMPARE(marks.failedAt().size(), wrongExit.size());
        for (const QString &id : wrongExit) {
            QVERIFY(marks.failedAt().contains(id));
            // A missing entry becomes an empty string, so the comparison fails with a readable
            // message and nothing is dereferenced.
            QCOMPARE(marks.measurementFailures().find(id) ? *marks.measurementFailures().find(id) : QString(),
                     exitMismatch);
        }
        // A grant is requested for each node tried, whether or not its exit check passes; nodes
        // that cannot be connected cost no request.
        QCOMPARE(c.grantRequests(), connectable ? 3 : 0);
    }

    void aTestedGrantIsReusedOnlyWithMoreThanFifteenSecondsLeft_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("reused");
        // The limit is strict: 16 s left is enough, exactly 15 s is not.
        QTest::newRow("an hour left") << 3600 << true;
        QTest::newRow("16 s left") << 16 << true;
        QTest::newRow("exactly 15 s left") << 15 << false;
        QTest::newRow("5 s left") << 5 << false;
    }

    void aTestedGrantIsReusedOnlyWithMoreThanFifteenSecondsLeft()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, reused);
        ConnectionClient c({"n1"});
        // Kept so that a grant requested by the run itself has a different expiry from the tested
        // one.
        const QDateTime fresh = c.controller.grantExpiry;
        c.controller.grantExpiry = c.clock().now().addSecs(secondsLeft);
        // Fetches a grant directly, standing for one left over from an earlier test of the node.
        // Its expiry is fixed at this moment, so restoring the controller's value afterwards does
        // not change it.
        const ProxyProfile tested = runTask(c.state().session().api()->grant(
            QStringLiteral("n1"), *c.state().session().deviceId(), false, GrantCancellation::create()));
        c.controller.grantExpiry = fresh;
        // Counted after the tested grant, so that only the run's own request shows up in the
        // comparison.
        const int requests = c.grantRequests();
        Started run(VpnStateProbe::connectCandidates(c.state(), {c.node("n1")},
                                                     c.state().connection().connectionGeneration(),
                                                     {{QStringLiteral("n1"), tested}}));
        QVERIFY(runUntil(c, [&] { return run.done.isSettled(); }));
        QCOMPARE(phaseOf(c), ConnectionPhase::connected);
        QCOMPARE(c.grantRequests(), requests + (reused ? 0 : 1));
        // The expiry shows which grant the connection really uses; the request count alone would
        // not.
        QVERIFY(connection(c).leaseWatch().leaseExpiresAt == (reused ? tested.expiresAt() : fresh));
    }

    void aRejectedSessionOnTheGrantSignsOutWithoutFailing()
    {
        ConnectionClient c({"n1"});
        PhaseLog log(c.state());
        c.controller.override("/v1/connect/grants", status(401));
        Started connect(c.state().connect(c.node("n1")));
        QVERIFY(runUntil(c, [&] { return connect.done.isSettled(); }));
        QVERIFY(!c.state().signedIn());
        QCOMPARE(c.state().notice(), QStringLiteral("会话已过期，请重新登录"));
        // Looks through the whole log, since a brief failed phase before the sign-out would not
        // show in the final phase.
        QVERIFY(!log.phases.contains(ConnectionPhase::failed));
        QCOMPARE(phaseOf(c), ConnectionPhase::disconnected);
    }

    void aDisconnectWhileVerifyingDropsTheAttempt()
    {
        ConnectionClient c({"n1"});
        // Keeps the exit check waiting far longer than the test lasts, so the disconnect is
        // certain to find the attempt in verifying.
        c.rig->node.setAnswerDelay(1h);
        PhaseLog log(c.state());
        Started connect(c.state().connect(c.node("n1")));
        QVERIFY(runUntil(c, [&] { return phaseOf(c) == ConnectionPhase::verifying; }));
        Started disconnect(c.state().disconnect());
        // The connect has to settle as well: a disconnect must release the attempt it interrupts,
        // not leave it waiting for the answer.
        QVERIFY(runUntil(c, [&] { return disconnect.done.isSettled() && connect.done.isSettled(); }));
        runTask(disconnect.done.wait());
        // Starts at verifying, as the earlier phases are covered elsewhere. The exact list also
        // shows that the dropped attempt reports no failure afterwards.
        QCOMPARE(log.phases.mid(log.phases.indexOf(ConnectionPhase::verifying)),
                 (QList{ConnectionPhase::verifying, ConnectionPhase::stopping, ConnectionPhase::disconnected}));
        QVERIFY(!c.state().notice());
        QTRY_VERIFY(!processAlive(c.rig->lastCorePid()));
    }

    // The lease.

    void aLeaseIsRenewedTwoMinutesBeforeItsEnd_data()
    {
        QTest::addColumn<int>("leaseSeconds");
        // A lease of 100 s begins inside the last two minutes, so it is renewed at once. With 600
        // s the renewal is due after 600 - 120 = 480 s.
        QTest::newRow("100 s: at once") << 100;
        QTest::newRow("10 min: after 8 min") << 600;
    }

    void aLeaseIsRenewedTwoMinutesBeforeItsEnd()
    {
        QFETCH(int, leaseSeconds);
        ConnectionClient c({"n1"});
        c.controller.grantExpiry = c.clock().now().addSecs(leaseSeconds);
        QVERIFY(connectTo(c, "n1"));
        const QDateTime expiry = c.controller.grantExpiry;
        // Changed only once connected, so the running lease keeps its end and the renewal brings
        // one 600 s later.
        c.controller.grantExpiry = expiry.addSecs(600);
        // The maximum covers the short lease, for which expiry minus 120 s already lies in the
        // past.
        QVERIFY(grantRequestedAt(c, std::max(c.clock().now(), expiry.addSecs(-120))));
        // The request going out is not yet the renewal; the new expiry is taken over when the
        // answer has been processed.
        QVERIFY(spinUntil([&] { return leaseQuiet(c); }));
        QVERIFY(connection(c).leaseWatch().leaseExpiresAt == expiry.addSecs(600));
        QCOMPARE(phaseOf(c), ConnectionPhase::connected);
    }

    void aFailedRenewalIsRetriedEveryTwentySecondsWhileTimeRemains_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("change");
        QTest::newRow("controller unavailable") << 503 << "";
        // A 200 alone is not a renewal. This row and the two after it are answered successfully
        // and still refused: no later expiry, a changed revision, or a different exit.
        QTest::newRow("same expiry") << 200 << "";
        QTest::newRow("new revision") << 200 << "revision";
        QTest::newRow("another exit") << 200 << "exit";
    }

    void aFailedRenewalIsRetriedEveryTwentySecondsWhileTimeRemains()
    {
        QFETCH(int, answer);
        QFETCH(QString, change);
        ConnectionClient c({"n1"});
        c.controller.grantExpiry = c.clock().now().addSecs(100);
        QVERIFY(connectTo(c, "n1"));
        const QDateTime expiry = c.controller.grantExpiry;
        // Unlike a replaced single answer, this handler stays for the whole test, so the repeated
        // requests inside each try fail too.
        if (answer != 200)
            c.controller.handle("/v1/connect/grants", [answer](const RecordedRequest &) { return status(answer); });
        // Set for the changed revision and exit, so that these are refused for the change itself
        // and not for bringing no more time.
        if (!change.isEmpty())
            c.controller.grantExpiry = expiry.addSecs(600);
        if (change == QLatin1String("revision"))
            c.controller.grantRevisions.insert(QStringLiteral("n1"), 2);
        if (change == QLatin1String("exit"))
            c.wrongExit = {QStringLiteral("n1")};
        // 100 s hold five tries: at once, then 20 s after each failure.
        QDateTime next = c.clock().now();
        for (int attempt = 0; attempt < 5; ++attempt) {
            QVERIFY(grantRequestedAt(c, next));
            // One grant came from connecting. The first try adds two, making 3, and the fifth
            // brings the total to 3 + 2 * 4 = 11.
            if (answer != 200) {
                // The grant request itself tries a second time after 300 ms.
                QVERIFY(runUntil(c, [&] { return c.grantRequests() == 3 + 2 * attempt; }));
            }
            QVERIFY(spinUntil([&] { return leaseQuiet(c); }));
            // A refused renewal must leave the running lease as it was, neither longer nor ended
            // early.
            QVERIFY(connection(c).leaseWatch().leaseExpiresAt == expiry);
            // Taken from the clock after the failure, because the 20 s count from there. For a 503
            // this includes the pause before the second request.
            next = c.clock().now().addSecs(20);
        }
        // Under 20 s remain: no more tries, and the lease runs out at its end.
        const int requests = c.grantRequests();
        // Stops one millisecond before the lease ends: the connection must stay up for its full
        // term although each renewal failed.
        pass(c, Milliseconds(c.clock().now().msecsTo(expiry)) - 1ms);
        QCOMPARE(c.grantRequests(), requests);
        QCOMPARE(phaseOf(c), ConnectionPhase::connected);
        c.clock().advance(1ms);
        // Running out is treated as a loss, so the client goes on to reconnect and does not end in
        // failed.
        QVERIFY(spinUntil([&] { return phaseOf(c) == ConnectionPhase::authorizing; }));
        QVERIFY(connection(c).reconnect().timer);
    }

    void aRenewalRefusedByTheControllerEndsTheConnection_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("notice");
        // Both answers are final, unlike the 503 above, which is tried again. A 403 ends just the
        // connection, while a 401 ends the session with it.
        QTest::newRow("403") << 403 << true << QStringLiteral("当前账号无此权限，或节点当前不可连接");
        QTest::newRow("401") << 401 << false << QStringLiteral("会话已过期，请重新登录");
    }

    void aRenewalRefusedByTheControllerEndsTheConnection()
    {
        QFETCH(int, answer);
        QFETCH(bool, signedIn);
        QFETCH(QString, notice);
        ConnectionClient c({"n1"});
        // Under two minutes, so the renewal is due as soon as the connection is up.
        c.controller.grantExpiry = c.clock().now().addSecs(100);
        QVERIFY(connectTo(c, "n1"));
        c.controller.override("/v1/connect/grants", status(answer));
        // Moves no time, but fires the renewal that is already due.
        c.clock().advance(0ms);
        // Waits for the notice together with the phase, so the checks below do not depend on which
        // of the two is set first.
        QVERIFY(spinUntil([&] { return phaseOf(c) == ConnectionPhase::disconnected && c.state().notice(); }));
        QCOMPARE(c.state().notice(), notice);
        QCOMPARE(c.state().signedIn(), signedIn);
        // Without an intent nothing can bring the connection back after the refusal.
        QVERIFY(!connection(c).reconnect().intent);
        QVERIFY(!processAlive(c.rig->lastCorePid()));
    }

    void onlyTwoFailedExitChecksInARowEndTheConnection_data()
    {
        QTest::addColumn<QList<bool>>("checks");
        QTest::addColumn<bool>("kept");
        // Two failures in all, but the pass between them starts the count again.
        QTest::newRow("fail, pass, fail") << QList{false, true, false} << true;
        QTest::newRow("fail, fail") << QList{false, false} << false;
    }

    void onlyTwoFailedExitChecksInARowEndTheConnection()
    {
        QFETCH(QList<bool>, checks);
        QFETCH(bool, kept);
        ConnectionClient c({"n1"});
        QVERIFY(connectTo(c, "n1"));
        // An unchanged generation proves that the first connection is still running, and not a
        // second one that came up quickly.
        const int generation = c.state().connection().connectionGeneration();
        const int traces = c.rig->probes.server().requestCount();
        for (const bool passes : checks) {
            // The exit's country decides the check here: US passes and JP fails.
            c.rig->probes.trace.country = passes ? "US" : "JP";
            // One check is due every 30 s, so each entry of the row gets exactly one probe.
            pass(c, 30s);
        }
        QCOMPARE(c.rig->probes.server().requestCount(), traces + checks.size());
        if (kept) {
            QCOMPARE(phaseOf(c), ConnectionPhase::connected);
            QCOMPARE(c.state().connection().connectionGeneration(), generation);
        } else {
            // The second failure first stops the core and only then arms the reconnect, so the
            // timer is the sign that the clean-up is over.
            QVERIFY(spinUntil([&] { return bool(connection(c).reconnect().timer); }));
            QCOMPARE(phaseOf(c), ConnectionPhase::authorizing);
            QVERIFY(!processAlive(c.rig->lastCorePid()));
        }
    }

    // Losing the connection.

    void aDeadCoreIsReconnectedWithGrowingPauses()
    {
        ConnectionClient c({"n1"});
        QVERIFY(connectTo(c, "n1"));
        // Set after the connection is up, so each reconnect attempt fails its exit check and the
        // pauses keep growing.
        c.wrongExit = {"n1"};
        PhaseLog log(c.state());
        PauseLog waits(c);
        killCore(c);
        const auto sevenWaits = [&] { return waits.pauses.size() == 7; };
        // The pauses alone add up to 177 s; the 400 s leave room for the attempts between them.
        QVERIFY(runUntil(c, sevenWaits, 400s));
        QCOMPARE(log.phases.mid(0, 2), (QList{ConnectionPhase::connected, ConnectionPhase::authorizing}));
        // The second 60 s shows that the pause stops growing there.
        QCOMPARE(waits.pauses, (QList<Milliseconds>{1s, 3s, 8s, 15s, 30s, 60s, 60s}));
        // The attempt under way finds the exit right, and a connection that
        // is back starts the pauses over.
        c.wrongExit.clear();
        // The seventh wait has just ended, so an attempt is already running and no further pause
        // comes before it connects.
        QVERIFY(runUntil(c, [&] { return phaseOf(c) == ConnectionPhase::connected; }));
        killCore(c);
        QVERIFY(runUntil(c, [&] { return waits.pauses.size() == 8; }));
        QCOMPARE(waits.pauses.last(), 1s);
    }

    void aCoreThatEndsBeforePublicationFailsWithoutReconnecting()
    {
        ConnectionClient c({"n1"});
        // The core ends as soon as it has started, before the connection can be published.
        c.rig->script.setRuns({RunScript{.exitAfterMs = 0}});
        Started connect(c.state().connect(c.node("n1")));
        QVERIFY(runUntil(c, [&] { return connect.done.isSettled(); }));
        QCOMPARE(phaseOf(c), ConnectionPhase::failed);
        // Which step notices the end first varies; some step says so, and
        // none blames the node for it.
        QVERIFY(!c.state().notice().value_or(QString()).isEmpty());
        QVERIFY(c.state().measurements().measurementFailures().isEmpty());
        QVERIFY(!connection(c).reconnect().timer);
        QVERIFY(!c.state().connecting());
        // Longer than the 1 s first pause, so a reconnect scheduled by mistake would send its
        // grant request now. The short real wait lets it reach the controller.
        c.clock().advance(5s);
        QTest::qWait(50);
        QCOMPARE(c.grantRequests(), 1);
    }

    void theReconnectGrantDecidesWhetherToTryAgain_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<ConnectionPhase>("phase");
        QTest::addColumn<QString>("notice");
        QTest::newRow("403 ends it") << 403 << ConnectionPhase::failed
                                     << QStringLiteral("当前账号无此权限，或节点当前不可连接");
        // A 503 may pass, so the client keeps waiting and says why the last attempt failed. A 403
        // will not change by asking again and ends the reconnecting.
        QTest::newRow("503 waits for the next")
            << 503 << ConnectionPhase::authorizing
            << QStringLiteral("自动重连未成功。获取节点连接授权失败：管理端请求失败（HTTP 503）");
    }

    void theReconnectGrantDecidesWhetherToTryAgain()
    {
        QFETCH(int, answer);
        QFETCH(ConnectionPhase, phase);
        QFETCH(QString, notice);
        ConnectionClient c({"n1"});
        QVERIFY(connectTo(c, "n1"));
        // Installed after connecting, which needs a proper grant.
        c.controller.handle("/v1/connect/grants", [answer](const RecordedRequest &) { return status(answer); });
        PauseLog waits(c);
        killCore(c);
        // Stops at failed, or when one pause is over and the next has begun. The first pause alone
        // would be too early, because the reconnect's grant has not been asked for by then.
        QVERIFY(runUntil(
            c, [&] { return phaseOf(c) == ConnectionPhase::failed || (waits.pauses.size() == 1 && waits.since); }));
        QCOMPARE(phaseOf(c), phase);
        QCOMPARE(c.state().notice().value_or(QString()), notice);
        QCOMPARE(bool(connection(c).reconnect().timer), phase == ConnectionPhase::authorizing);
    }

    void aNodeGoneFromTheCatalogEndsReconnecting()
    {
        ConnectionClient c({"n1", "n2"});
        QVERIFY(connectTo(c, "n1"));
        // Removes n1, the node in use. The connection itself is not touched by the refresh that
        // follows.
        c.controller.catalog["items"].erase(0);
        runTask(c.state().refresh());
        const int catalogs = c.controller.count("/v1/catalog");
        killCore(c);
        QVERIFY(runUntil(c, [&] { return phaseOf(c) == ConnectionPhase::failed; }));
        QCOMPARE(c.state().notice(), QStringLiteral("原节点已不再可连接，请重新选择节点"));
        // Reconnecting fetches the catalog once more before asking for a grant. The node is
        // missing there, so the single grant counted below is still the one from connecting.
        QCOMPARE(c.controller.count("/v1/catalog"), catalogs + 1);
        QCOMPARE(c.grantRequests(), 1);
        QVERIFY(!connection(c).reconnect().intent);
    }

    void aDisconnectEndsTheWaitForAReconnect()
    {
        ConnectionClient c({"n1"});
        QVERIFY(connectTo(c, "n1"));
        killCore(c);
        QVERIFY(runUntil(c, [&] { return bool(connection(c).reconnect().timer); }));
        // Waiting for a reconnect counts as connecting, which is also why the change of mode below
        // is ignored.
        QVERIFY(c.state().connecting());
        c.state().setMode(ConnectionMode::pac);
        QCOMPARE(c.state().connection().mode(), ConnectionMode::localProxy);
        runTask(c.state().disconnect());
        QCOMPARE(phaseOf(c), ConnectionPhase::disconnected);
        QVERIFY(!connection(c).reconnect().intent);
        // Goes past the 1 s pause that was pending: its timer must be gone and must not ask for a
        // second grant.
        c.clock().advance(5s);
        QTest::qWait(50);
        QCOMPARE(c.grantRequests(), 1);
    }

    void aDisconnectWhileALossIsCleanedUpSchedulesNothing()
    {
        ConnectionClient c({"n1"});
        // The loss's clean-up then waits for virtual time before it can end.
        c.rig->script.setRuns({RunScript{.ignoreTerminate = true}});
        QVERIFY(connectTo(c, "n1"));
        c.rig->probes.trace.country = "JP";
        // Holds two exit checks, 30 s apart. Both fail, which is what counts as a loss.
        pass(c, 60s);
        QVERIFY(spinUntil([&] { return phaseOf(c) == ConnectionPhase::stopping; }));
        Started disconnect(c.state().disconnect());
        // The disconnect has to wait for the clean-up already under way, and then the wish to
        // disconnect must win over the loss's reconnect.
        QVERIFY(runUntil(c, [&] { return disconnect.done.isSettled(); }));
        runTask(disconnect.done.wait());
        QCOMPARE(phaseOf(c), ConnectionPhase::disconnected);
        QVERIFY(!connection(c).reconnect().timer);
        QVERIFY(!c.state().connecting());
    }

    // A clean-up that cannot confirm the core stopped must not leave the
    // state waiting for a reconnect that was never scheduled.
    void aFailedCleanUpBeforeAReconnectEndsInFailed()
    {
        ConnectionClient c({"n1"});
        c.rig->script.setRuns({RunScript{.ignoreTerminate = true}});
        QVERIFY(connectTo(c, "n1"));
        c.rig->probes.trace.country = "JP";
        pass(c, 60s);
        QVERIFY(spinUntil([&] { return phaseOf(c) == ConnectionPhase::stopping; }));
        // Both waits of the stop run out before the event loop sees the end.
        c.clock().advance(2s);
        c.clock().advance(1s);
        QVERIFY(spinUntil([&] { return phaseOf(c) != ConnectionPhase::stopping; }));
        // The user is told to try the disconnect again, so this has to be a phase at rest and not
        // one that still claims to be connecting.
        QCOMPARE(phaseOf(c), ConnectionPhase::failed);
        QCOMPARE(c.state().notice(), QStringLiteral("未能确认本次 Xray 进程已停止，请重试断开"));
        QVERIFY(!c.state().connecting());
        QVERIFY(!connection(c).reconnect().timer);
    }

    // Live statistics.

    // A sampler's first sample has no rates: only a second one can tell
    // them. So rates missing from the read on return prove that nothing
    // was sampled while the window was away.
    void statisticsAreReadOnlyInTheForegroundAndAtOnceOnReturn()
    {
        ConnectionClient c({"n1"});
        QVERIFY(connectTo(c, "n1"));
        // Returns true as soon as a one-second tick starts a read. The flag is looked at right
        // after the advance, before the event loop runs, so a short read cannot slip by.
        const auto readsOnTicks = [&](int ticks) {
            for (int tick = 0; tick < ticks; ++tick) {
                c.clock().advance(1s);
                if (connection(c).readingStats())
                    return true;
            }
            return false;
        };
        // The client has not been brought to the foreground yet, so ten ticks must pass without a
        // read although it is connected.
        QVERIFY(!readsOnTicks(10));
        QVERIFY(!c.state().connection().stats());

        c.client.binding.moveTo(LifecycleState::resumed);
        // The read begins within the move itself; no tick is needed and the user does not wait a
        // second for it.
        QVERIFY(connection(c).readingStats());
        QVERIFY(spinUntil([&] { return !connection(c).readingStats(); }));
        runEventsFor();
        // After the read has ended, events alone must not start another; the next one belongs to
        // the next tick.
        QVERIFY(!connection(c).readingStats());
        QVERIFY(c.state().connection().stats());
        QVERIFY(!c.state().connection().stats()->downlinkMbps);

        c.client.binding.moveTo(LifecycleState::hidden);
        QVERIFY(!readsOnTicks(10));
        c.client.binding.moveTo(LifecycleState::resumed);
        QVERIFY(connection(c).readingStats());
        QVERIFY(spinUntil([&] { return !connection(c).readingStats(); }));
        // This is the second sample, so rates can now be worked out from the difference to the
        // first, taken before the window was hidden.
        QVERIFY(c.state().connection().stats()->downlinkMbps);
    }

    // Disconnecting and switching.

    void twoDisconnectsShareOneCleanUp()
    {
        ConnectionClient c({"n1"});
        QVERIFY(connectTo(c, "n1"));
        const int generation = c.state().connection().connectionGeneration();
        PhaseLog log(c.state());
        Started first(c.state().disconnect());
        // Called while the first disconnect is still under way, so it has to join that one.
        Started second(c.state().disconnect());
        QVERIFY(runUntil(c, [&] { return first.done.isSettled() && second.done.isSettled(); }));
        runTask(first.done.wait());
        runTask(second.done.wait());
        // A second clean-up would show as another stopping phase.
        QCOMPARE(log.phases,
                 (QList{ConnectionPhase::connected, ConnectionPhase::stopping, ConnectionPhase::disconnected}));
        // Raised by one, not two: the generation counts the connection given up, not the number of
        // calls.
        QCOMPARE(c.state().connection().connectionGeneration(), generation + 1);
        QVERIFY(!c.state().connection().activeNode());
        QVERIFY(!processAlive(c.rig->lastCorePid()));
    }

    void tunCanBeTurnedOnOnlyBetweenConnections_data()
    {
        QTest::addColumn<ConnectionMode>("mode");
        QTest::addColumn<ConnectionPhase>("phase");
        QTest::addColumn<bool>("switchable");
        QTest::newRow("connected through the system proxy")
            << ConnectionMode::systemProxy << ConnectionPhase::connected << false;
        // In TUN mode the switch stays available while connected, because it can then be turned
        // off. From another mode it would change the route under a running connection.
        QTest::newRow("connected in TUN mode") << ConnectionMode::tunnel << ConnectionPhase::connected << true;
        QTest::newRow("not connected") << ConnectionMode::systemProxy << ConnectionPhase::disconnected << true;
    }

    void tunCanBeTurnedOnOnlyBetweenConnections()
    {
        QFETCH(ConnectionMode, mode);
        QFETCH(ConnectionPhase, phase);
        QFETCH(bool, switchable);
        ConnectionClient c({"n1"});
        // Mode and phase are set directly, with no core started, since the answer depends on these
        // two.
        connection(c).setMode(mode);
        connection(c).setPhase(phase);
        QCOMPARE(c.state().canSwitchWindowsTun(), switchable);
        // The rows that allow the switch end here; what turning it on does is tested separately
        // below.
        if (switchable)
            return;
        // The refused call changes nothing and leaves no notice.
        runTask(c.state().setWindowsTun(true));
        QCOMPARE(c.state().connection().mode(), mode);
        QVERIFY(!c.state().notice());
    }

    // The switch asks the guard: an elevated client enters TUN mode once the
    // checks pass; one without rights asks the host for the hand-over and
    // says how that went.
    void theTunSwitchFollowsTheGuard_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<QString>("tunnelAdapter"); // empty: none
        QTest::addColumn<QString>("hostReply");     // empty: the host has no such entry
        QTest::addColumn<bool>("tunnelMode");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("elevated, nothing in the way") << true << ""
                                                      << "" << true << "";
        QTest::newRow("elevated, another tunnel adapter") << true << "WireGuard Tunnel"
                                                          << "" << false << "检测到已存在的隧道接口，未启用 TUN";
        QTest::newRow("not elevated, the host hands over") << false << ""
                                                           << "started" << false << "";
        QTest::newRow("not elevated, the user declines") << false << ""
                                                         << "declined" << false << "已取消管理员权限申请，TUN 未开启";
        QTest::newRow("not elevated, a copy on its way") << false << ""
                                                         << "pending" << false << "正在等待管理员客户端启动，请稍候";
        QTest::newRow("not elevated, the copy cannot start")
            << false << ""
            << "failed" << false << "Windows 无法启动管理员客户端，请检查系统权限后重试";
        QTest::newRow("not elevated, no entry in the host")
            << false << ""
            << "" << false << "此安装包缺少管理员权限申请入口，请完整更新客户端";
    }
    void theTunSwitchFollowsTheGuard()
    {
        QFETCH(bool, elevated);
        QFETCH(QString, tunnelAdapter);
        QFETCH(QString, hostReply);
        QFETCH(bool, tunnelMode);
        QFETCH(QString, notice);
        // Declared before the guard and the client so that it outlives both; the elevation request
        // works through it.
        BinaryMessenger messenger;
        // With no handler registered, the messenger behaves like a host that does not know this
        // entry, which has a notice of its own.
        if (!hostReply.isEmpty()) {
            // The channel object is gone after this statement; the handler stays registered with
            // the messenger. It therefore holds its own copy of the reply.
            MethodChannel(messenger, QStringLiteral("com.orvanta.user/elevation"))
                .setMethodCallHandler([hostReply](const QString &, const QVariant &) {
                    if (hostReply == QLatin1String("pending"))
                        return MethodResult::error(QStringLiteral("handoff_pending"), {});
                    if (hostReply == QLatin1String("failed"))
                        return MethodResult::error(QStringLiteral("elevation_failed"), {});
                    // An answered request carries a bool: true for started, false for declined.
                    // The other two outcomes arrive as error codes.
                    return MethodResult::success(hostReply == QLatin1String("started"));
                });
        }
        TunGuardFixture guard;
        guard.elevated = elevated;
        if (!tunnelAdapter.isEmpty())
            guard.interfaces << tunnelAdapter;
        guard.relaunch = hostElevationRequest(messenger);
        // The guard is put in place while the client is being built, so it must be fully set up
        // before this line.
        ConnectionClient c({"n1"}, [&](VpnStateDependencies &dependencies) { dependencies.tunGuard = guard.guard(); });
        runTask(c.state().setWindowsTun(true));
        // After a hand-over this client stays in local proxy mode as well: TUN belongs to the
        // elevated copy, not to the one that asked for it.
        QCOMPARE(c.state().connection().mode(), tunnelMode ? ConnectionMode::tunnel : ConnectionMode::localProxy);
        QCOMPARE(c.state().notice().value_or(QString()), notice);
        // Has to be cleared on each outcome, refusals included, or the state would go on reporting
        // a switch under way.
        QVERIFY(!c.state().connection().switchingTunnel());
    }
};

// Supplies a QCoreApplication, whose event loop the timers, sockets and processes need, without
// requiring a display.
QTEST_GUILESS_MAIN(VpnStateConnectionTest)
#include "test_vpn_state_connection.moc"
