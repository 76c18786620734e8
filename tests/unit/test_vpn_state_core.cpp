/*
 * Drives a VpnState through start-up, ticking, foreground changes, policy saves, login refusal and
 * disposal, with its surroundings replaced by fakes. A Harness owns the manual clock, the
 * lifecycle binding and the flags that make loaders and writers fail or wait, and hands them to
 * the state as dependencies. Tests usually set flags first, run initialize() to its end with
 * runTask, then change something and read the state back. VpnStateProbe reaches parts the tests
 * cannot set through the public calls they use. Where notifications are counted, the place at
 * which the QSignalSpy is created decides what counts.
 */
#include <fake_lifecycle_binding.h>
#include <run_task.h>
#include <test_signer.h>
#include <vpn_state_probe.h>

#include <app_state/vpn_state.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>
#include <model/failures/format_failure.h>
#include <model/failures/storage_failure.h>

#include <QSignalSpy>
#include <QTest>

using namespace tavrin;

// Lets failureTexts_data use std::exception_ptr as a column type. The macro specialises a Qt
// template, so it has to stand outside any namespace and ahead of its first use.
Q_DECLARE_METATYPE(std::exception_ptr)
using namespace std::chrono_literals;

namespace {

// The lambdas capture this and the state gets the address of clock, so a Harness must stay where
// it was built. state is declared last and therefore destroyed first, while the clock, the binding
// and the flags it may still reach are alive.
struct Harness {
    ManualClock clock;
    test::FakeLifecycleBinding binding;
    int identityLoads = 0;
    // The flags are read when a loader or writer runs, not when the Harness is built, so a test
    // may set them after construction and change them between calls.
    bool identityFails = false;
    bool policyUnreadable = false;
    bool writeFails = false;
    std::optional<Completion<void>> writeGate; // holds writes open while set
    QList<RoutingPolicy> written;
    std::unique_ptr<VpnState> state;

    explicit Harness(LifecycleState initial = LifecycleState::resumed, QString key = test::TestSigner::publicKeyText())
        : binding(initial)
    {
        VpnStateDependencies dependencies;
        dependencies.clock = &clock;
        dependencies.lifecycleBinding = [this] { return &binding; };
        dependencies.deviceIdentityLoader = [this]() -> QCoro::Task<QString> {
            ++identityLoads;
            // Thrown inside a coroutine, the failure is kept in the task and comes out where the
            // task is awaited, not at the call that creates it.
            if (identityFails)
                throw StorageFailure(QStringLiteral("本机 LOCALAPPDATA 不可用"));
            co_return QStringLiteral("0123456789abcdef0123456789abcdef");
        };
        dependencies.routingPolicyLoader = [this]() -> QCoro::Task<RoutingPolicy> {
            if (policyUnreadable)
                throw FormatFailure(QStringLiteral("路由设置无法读取"));
            co_return RoutingPolicy().withPreset(RoutingPreset::global);
        };
        dependencies.routingPolicyWriter = [this](RoutingPolicy policy) -> QCoro::Task<void> {
            // With the gate set, the write suspends here until the test calls resolve(). Captures
            // of a coroutine lambda live in the closure, not in the coroutine frame, so the
            // closure must outlive a suspended write.
            if (writeGate)
                co_await writeGate->wait();
            // Checked after the gate, so the flag's value at the moment of release decides whether
            // a held write fails.
            if (writeFails)
                throw StorageFailure(QStringLiteral("写入失败"));
            // Reached only by writes that succeed, so the size of written counts completed saves,
            // not attempts.
            written.append(policy);
        };
        dependencies.controllerOrigin = QStringLiteral("https://127.0.0.1:9");
        dependencies.verificationKey = key;
        state = std::make_unique<VpnState>(false, std::move(dependencies));
    }
};

} // namespace

class VpnStateCoreTest : public QObject {
    Q_OBJECT

private slots:
    void initializeRunsOnce()
    {
        Harness h;
        // Attached before the first initialize(), so the single notification expected below covers
        // both calls: the second one neither loads the identity again nor notifies.
        QSignalSpy notified(h.state.get(), &VpnState::changed);
        test::runTask(h.state->initialize());
        test::runTask(h.state->initialize());
        QCOMPARE(h.identityLoads, 1);
        QVERIFY(h.state->ready());
        QCOMPARE(h.state->session().deviceId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(h.state->connection().mode(), ConnectionMode::systemProxy);
        QCOMPARE(h.state->connection().modeBeforeTunnel(), ConnectionMode::systemProxy);
        QVERIFY(!h.state->notice());
        QCOMPARE(notified.count(), 1);
    }

    // initialize() must finish normally although the loader throws: the failure ends up as a
    // notice, and the state is ready but has no api.
    void identityFailureLeavesAUsableSignedOutState()
    {
        Harness h;
        h.identityFails = true;
        test::runTask(h.state->initialize());
        QVERIFY(h.state->ready());
        QVERIFY(!h.state->session().api());
        QCOMPARE(h.state->notice(), QStringLiteral("不能初始化本机设备标识，请检查应用存储权限"));
        QCOMPARE(h.clock.pendingTimers(), 0); // no ticker
    }

    // In 31 simulated seconds a connected state notifies 31 times; with only test results to age,
    // it notifies at 15 and 30 seconds, hence 2.
    void tickerNotifications_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("testFailures");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("expected");
        QTest::newRow("connected: every second") << true << false << 31 << 31;
        QTest::newRow("test results: every 15 seconds") << false << true << 31 << 2;
        QTest::newRow("idle: never") << false << false << 31 << 0;
    }

    void tickerNotifications()
    {
        QFETCH(bool, connected);
        QFETCH(bool, testFailures);
        QFETCH(int, seconds);
        QFETCH(int, expected);
        Harness h;
        test::runTask(h.state->initialize());
        if (connected)
            VpnStateProbe::connection(*h.state).setPhase(ConnectionPhase::connected);
        if (testFailures)
            VpnStateProbe::measurements(*h.state).recordFailure(QStringLiteral("node-1"), QStringLiteral("测速失败"));
        // Created after the phase or failure was set, so that signals from the preparation are not
        // counted as ticks.
        QSignalSpy notified(h.state.get(), &VpnState::changed);
        h.clock.advance(std::chrono::seconds(seconds));
        QCOMPARE(notified.count(), expected);
    }

    void lifecycleDecidesForeground_data()
    {
        QTest::addColumn<LifecycleState>("initial");
        QTest::addColumn<bool>("foreground");
        // Inactive still counts as foreground; a state not known yet counts as background until
        // the binding reports a change.
        QTest::newRow("resumed") << LifecycleState::resumed << true;
        QTest::newRow("inactive") << LifecycleState::inactive << true;
        QTest::newRow("hidden") << LifecycleState::hidden << false;
        QTest::newRow("paused") << LifecycleState::paused << false;
        QTest::newRow("not known yet") << LifecycleState::unknown << false;
    }

    void lifecycleDecidesForeground()
    {
        QFETCH(LifecycleState, initial);
        QFETCH(bool, foreground);
        Harness h(initial);
        test::runTask(h.state->initialize());
        QCOMPARE(h.state->foreground(), foreground);
    }

    void lifecycleChangesMoveForegroundWithoutNotifying()
    {
        // Starting from unknown makes foreground false, so the first move below is a real change
        // to true.
        Harness h(LifecycleState::unknown);
        test::runTask(h.state->initialize());
        QSignalSpy notified(h.state.get(), &VpnState::changed);
        h.binding.moveTo(LifecycleState::inactive);
        QVERIFY(h.state->foreground());
        h.binding.moveTo(LifecycleState::resumed); // same foreground value: nothing happens
        QVERIFY(h.state->foreground());
        h.binding.moveTo(LifecycleState::hidden);
        QVERIFY(!h.state->foreground());
        QCOMPARE(notified.count(), 0);
    }

    void disposeSilencesEverything()
    {
        Harness h;
        test::runTask(h.state->initialize());
        VpnStateProbe::connection(*h.state).setPhase(ConnectionPhase::connected);
        QSignalSpy notified(h.state.get(), &VpnState::changed);
        // Taken before dispose(), which must raise it by exactly one, so that a generation
        // remembered from earlier no longer matches.
        const int generation = h.state->connection().connectionGeneration();
        h.state->dispose();
        QVERIFY(h.state->disposed());
        QCOMPARE(h.state->connection().connectionGeneration(), generation + 1);
        // While connected, these ten seconds would otherwise bring ten notifications, one per
        // second.
        h.clock.advance(10s);
        h.binding.moveTo(LifecycleState::hidden);
        QVERIFY(h.state->foreground()); // no longer listening
        QCOMPARE(notified.count(), 0);
        QCOMPARE(h.clock.pendingTimers(), 0);
    }

    // Disposing first must not leave initialize() hanging or failing: the task completes, but the
    // state never becomes ready and the identity loader is not called.
    void disposeDuringStartUpStillFinishesQuietly()
    {
        Harness h;
        h.state->dispose();
        test::runTask(h.state->initialize());
        QVERIFY(!h.state->ready());
        QCOMPARE(h.identityLoads, 0);
    }

    void routingPolicyIsLoadedAtStart()
    {
        Harness h;
        test::runTask(h.state->initialize());
        QCOMPARE(h.state->routing().routingPolicy().preset(), RoutingPreset::global);
        QVERIFY(!h.state->routing().routingPolicyUnreadable());

        Harness unreadable;
        unreadable.policyUnreadable = true;
        test::runTask(unreadable.state->initialize());
        // An unreadable policy is replaced by the default one, and the separate flag keeps the two
        // cases apart.
        QCOMPARE(unreadable.state->routing().routingPolicy(), RoutingPolicy());
        QVERIFY(unreadable.state->routing().routingPolicyUnreadable());
        QVERIFY(!unreadable.state->notice()); // shown on the settings page, not as a notice
    }

    void savingReplacesThePolicyOnlyWhenWritten()
    {
        Harness h;
        h.policyUnreadable = true;
        test::runTask(h.state->initialize());
        const RoutingPolicy custom = RoutingPolicy::parse(u"example.com", u"10.0.0.0/8");
        // A successful write also clears the unreadable flag, since a readable policy has now
        // replaced the broken one.
        test::runTask(h.state->saveRoutingPolicy(custom));
        QCOMPARE(h.state->routing().routingPolicy(), custom);
        QVERIFY(!h.state->routing().routingPolicyUnreadable());

        h.writeFails = true;
        // saveRoutingPolicy passes the writer's failure to its caller, whereas setRoutingPreset
        // below catches it and leaves a notice. Both keep the old policy.
        QVERIFY_THROWS_EXCEPTION(StorageFailure, test::runTask(h.state->saveRoutingPolicy(RoutingPolicy())));
        QCOMPARE(h.state->routing().routingPolicy(), custom);
        // The saving flag has to drop after a failure too; left set, it would make later preset
        // changes do nothing.
        QVERIFY(!h.state->routing().savingRoutingPolicy());

        test::runTask(h.state->setRoutingPreset(RoutingPreset::global));
        QCOMPARE(h.state->notice(), QStringLiteral("无法保存路由模式，请检查本机应用存储权限。"));
        QCOMPARE(h.state->routing().routingPolicy(), custom);
    }

    void presetChangeDuringASaveDoesNothing()
    {
        Harness h;
        test::runTask(h.state->initialize());
        h.writeGate = Completion<void>();
        // QCoro tasks start running at the call, so this one has already gone as far as the closed
        // gate, and the saving flag is set before anything awaits it.
        auto first = h.state->setRoutingPreset(RoutingPreset::bypassChina);
        QVERIFY(h.state->routing().savingRoutingPolicy());
        // Finishes although the gate is still closed, because a preset change during a save
        // returns without writing. If it queued instead, runTask would wait for a gate that is
        // only opened on the next line.
        test::runTask(h.state->setRoutingPreset(RoutingPreset::proxyList));
        h.writeGate->resolve();
        test::runTask(std::move(first));
        QCOMPARE(h.written.size(), 1);
        QCOMPARE(h.state->routing().routingPolicy().preset(), RoutingPreset::bypassChina);
        QCOMPARE(h.state->routing().routingPolicy().domains(), RoutingPolicy().domains()); // the lists are kept
    }

    void unusableBuiltInKeyRefusesLogin_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString();
        // Base64url carries 6 bits per character: 42 characters give 252 bits, so 31 whole bytes,
        // while 43 are needed for 32. The last row has the right length but uses a character
        // outside the alphabet.
        QTest::newRow("31 bytes") << QString(42, u'A');
        QTest::newRow("not base64url") << QString(43, u'*');
    }

    void unusableBuiltInKeyRefusesLogin()
    {
        QFETCH(QString, key);
        Harness h(LifecycleState::resumed, key);
        // Start-up is run with the bad key as well; the refusal is looked for only after login(),
        // which must also leave the session not busy.
        test::runTask(h.state->initialize());
        test::runTask(h.state->login(QStringLiteral("alice"), QStringLiteral("pw"), false));
        QCOMPARE(h.state->notice(), QStringLiteral("内置配置签名公钥无效，请联系管理员"));
        QVERIFY(!h.state->signedIn());
        QVERIFY(!h.state->session().sessionBusy());
    }

    void failureTexts_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invalidSession");
        QTest::newRow("api") << std::make_exception_ptr(ApiFailure(QStringLiteral("操作太频繁，请稍后再试"), 429))
                             << QStringLiteral("操作太频繁，请稍后再试") << false;
        // Only the 401 row marks the session as invalid. The 429 row is an ApiFailure too, so the
        // status decides, not the type alone.
        QTest::newRow("401") << std::make_exception_ptr(ApiFailure(QStringLiteral("会话已过期，请重新登录"), 401))
                             << QStringLiteral("会话已过期，请重新登录") << true;
        QTest::newRow("core") << std::make_exception_ptr(CoreFailure(QStringLiteral("Xray 核心校验失败，拒绝运行")))
                              << QStringLiteral("Xray 核心校验失败，拒绝运行") << false;
        QTest::newRow("format") << std::make_exception_ptr(FormatFailure(QStringLiteral("数据缺少有效字段：id")))
                                << QStringLiteral("管理端返回了格式无效或不兼容的数据") << false;
        QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("x"))
                                       << QStringLiteral("操作失败。请刷新后重试，或联系管理员。") << false;
    }

    void failureTexts()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QFETCH(bool, invalidSession);
        QCOMPARE(VpnState::failureText(error), text);
        QCOMPARE(VpnState::_invalidSession(error), invalidSession);
    }
};

QTEST_GUILESS_MAIN(VpnStateCoreTest)
#include "test_vpn_state_core.moc"
