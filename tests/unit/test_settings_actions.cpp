// The settings page's actions: which controls respond in each connection
// phase, the routing lists' row, and how long a confirmation stays.
#include <app_state/vpn_state.h>
#include <manual_clock.h>
#include <model/failures/format_failure.h>
#include <model/routing_policy.h>
#include <ui/settings/settings_actions.h>

#include <run_task.h>
#include <vpn_state_probe.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A client state on a manual clock whose stored routing lists are unreadable
// until they are saved again; nothing leaves the machine.
struct Harness {
    // Declared first so that it is destroyed last: the state keeps its address and the actions are
    // built on it. The actions go first, before the state they point to.
    ManualClock clock;
    std::unique_ptr<VpnState> state;
    SettingsActions actions{nullptr, clock};

    Harness()
    {
        VpnStateDependencies dependencies;
        dependencies.clock = &clock;
        dependencies.deviceIdentityLoader = []() -> QCoro::Task<QString> {
            co_return u"0123456789abcdef0123456789abcdef"_s;
        };
        dependencies.routingPolicyLoader = []() -> QCoro::Task<RoutingPolicy> {
            // The co_return below is not reached, but it makes this lambda a coroutine, so the
            // failure is kept in the task and surfaces where the task is awaited, not at the call.
            throw FormatFailure(u"路由设置无法读取"_s);
            co_return RoutingPolicy();
        };
        dependencies.routingPolicyWriter = [](RoutingPolicy) -> QCoro::Task<void> { co_return; };
        dependencies.controllerOrigin = u"https://127.0.0.1:9"_s;
        state = std::make_unique<VpnState>(false, std::move(dependencies));
        actions.setState(state.get());
    }
};

} // namespace

class SettingsActionsTest : public QObject {
    Q_OBJECT
private slots:
    void proxyCleanUpWaitsForTheConnection_data();
    void proxyCleanUpWaitsForTheConnection();
    void anUnreadableListFileAsksForASaveUntilOneSucceeds();
    void aConfirmationStaysFourSeconds();
};

void SettingsActionsTest::proxyCleanUpWaitsForTheConnection_data()
{
    QTest::addColumn<ConnectionPhase>("phase");
    QTest::addColumn<bool>("idle"); // the proxy clean-up responds

    QTest::newRow("disconnected") << ConnectionPhase::disconnected << true;
    QTest::newRow("failed") << ConnectionPhase::failed << true;
    QTest::newRow("authorizing") << ConnectionPhase::authorizing << false;
    QTest::newRow("verifying") << ConnectionPhase::verifying << false;
    QTest::newRow("connected") << ConnectionPhase::connected << false;
    QTest::newRow("stopping") << ConnectionPhase::stopping << false;
}

void SettingsActionsTest::proxyCleanUpWaitsForTheConnection()
{
    QFETCH(ConnectionPhase, phase);
    QFETCH(bool, idle);
    Harness h;
    // The probe sets the phase directly, so the test can visit every row without a real
    // connection.
    VpnStateProbe::connection(*h.state).setPhase(phase);
    QCOMPARE(h.actions.clearProxyEnabled(), idle);
}

void SettingsActionsTest::anUnreadableListFileAsksForASaveUntilOneSucceeds()
{
    Harness h;
    // Initializing runs the failing loader. The failure does not come out of this call; it turns
    // into the row's request to save again.
    runTask(h.state->initialize());
    QCOMPARE(h.actions.routingListSummary(), u"本机规则无法读取，请重新保存。"_s);
    // Two names on separate lines and one range give the 2 and the 1 of the next summary. The stub
    // writer stores nothing and a second load would throw again, so the new text must come from
    // what the state holds.
    runTask(h.state->saveRoutingPolicy(RoutingPolicy::parse(u"a.example\nb.example"_s, u"10.0.0.0/8"_s)));
    QCOMPARE(h.actions.routingListSummary(), u"2 个域名 · 1 个 IP 或网段"_s);
}

void SettingsActionsTest::aConfirmationStaysFourSeconds()
{
    Harness h;
    h.actions.confirmPasswordChange();
    QCOMPARE(h.actions.message(), u"密码已修改"_s);
    // 3999 ms is still inside the stay. The next step lands on exactly 4000 ms, where the message
    // must already be empty.
    h.clock.advance(3999ms);
    QCOMPARE(h.actions.message(), u"密码已修改"_s);
    h.clock.advance(1ms);
    QCOMPARE(h.actions.message(), QString());
}

QTEST_MAIN(SettingsActionsTest)

#include "test_settings_actions.moc"
