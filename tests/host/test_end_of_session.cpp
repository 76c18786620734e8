// The user's session ends while a connection runs in system-proxy mode: the
// proxy settings go back exactly as they were and no core outlives the call,
// and a core that will not stop holds the end of the session no longer than
// the limit.

#include <connection_client.h>
#include <registry_fixture.h>
#include <test_ca.h>

#include <end_of_session.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Another program's proxy and the user's bypass list.
const nlohmann::ordered_json userValues = {
    {"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}, {"ProxyOverride", sz("<local>")}};

} // namespace

class EndOfSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void theProxyIsRestoredAndTheCoreStopped()
    {
        RegistryFixture registry;
        registry.setValues(userValues);
        registry.useInThisProcess();
        ConnectionClient c({"n1"});
        c.state().setMode(ConnectionMode::systemProxy);
        QVERIFY(connectTo(c, "n1"));
        QVERIFY(text(registry.values()) != text(userValues));
        const qint64 core = c.rig->lastCorePid();
        QVERIFY(processAlive(core));

        host::EndOfSession end(c.state());
        QVERIFY(end.needsTime());
        end.endNow();
        QCOMPARE(text(registry.values()), text(userValues));
        QVERIFY(!processAlive(core));
        QCOMPARE(c.state().connection().phase(), ConnectionPhase::disconnected);
        QVERIFY(!end.needsTime());
    }

    void withoutAConnectionNothingWaits()
    {
        ConnectionClient c({"n1"});
        host::EndOfSession end(c.state());
        QVERIFY(!end.needsTime());
        QElapsedTimer elapsed;
        elapsed.start();
        end.endNow();
        QVERIFY(elapsed.elapsed() < 500);
    }

    void aCoreThatWillNotStopHoldsTheEndOnlyUpToTheLimit()
    {
        ConnectionClient c({"n1"});
        c.rig->script.setRuns({RunScript{.ignoreTerminate = true}});
        QVERIFY(connectTo(c, "n1"));
        host::EndOfSession end(c.state(), 5s);
        // The state's clock is the test's: it moves past the limit while the
        // call waits, and the core's own stop waits are no shorter.
        QTimer mover;
        QObject::connect(&mover, &QTimer::timeout, [&c] { c.clock().advance(1s); });
        mover.start(50);
        QElapsedTimer elapsed;
        elapsed.start();
        end.endNow();
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
    }
};

QTEST_MAIN(EndOfSessionTest)

#include "test_end_of_session.moc"
