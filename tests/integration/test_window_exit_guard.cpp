#include <connection_client.h>
#include <test_ca.h>

#include <ui/shell/window_exit_guard.h>

#include <QTest>
#include <QWindow>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// A shown main window guarded by the client state.
struct GuardedWindow {
    QWindow window;
    WindowExitGuard guard;

    explicit GuardedWindow(VpnState &state) : guard(state)
    {
        window.resize(400, 300);
        window.show();
        guard.attach(&window);
    }
};

} // namespace

class WindowExitGuardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void closingWhileConnectedDisconnectsFirst()
    {
        ConnectionClient c({"n1"});
        QVERIFY(connectTo(c, "n1"));
        GuardedWindow w(c.state());
        QVERIFY(!w.window.close());
        QVERIFY(w.window.isVisible());
        QVERIFY(w.guard.preparing());
        // A second request while the first is under way waits for it.
        QVERIFY(!w.window.close());
        QVERIFY(runUntil(c, [&] { return !w.window.isVisible(); }));
        QCOMPARE(c.state().connection().phase(), ConnectionPhase::disconnected);
        QVERIFY(!c.state().notice());
    }

    void aDisconnectThatFailsKeepsTheWindowOpen()
    {
        ConnectionClient c({"n1"});
        c.rig->script.setRuns({RunScript{.ignoreTerminate = true}});
        QVERIFY(connectTo(c, "n1"));
        GuardedWindow w(c.state());
        QVERIFY(!w.window.close());
        QVERIFY(spinUntil([&] { return c.state().connection().phase() == ConnectionPhase::stopping; }));
        // Both waits of the core's stop run out before it is seen to end.
        c.clock().advance(2s);
        c.clock().advance(1s);
        QVERIFY(spinUntil([&] { return !w.guard.preparing(); }));
        QVERIFY(w.window.isVisible());
        QCOMPARE(c.state().connection().phase(), ConnectionPhase::failed);
        QVERIFY(c.state().notice());
        // The user may try again.
        QVERIFY(!w.window.close());
        QVERIFY(w.guard.preparing());
    }
};

QTEST_MAIN(WindowExitGuardTest)

#include "test_window_exit_guard.moc"
