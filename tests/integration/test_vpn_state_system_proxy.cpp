// The client state puts the Windows proxy back in two ways: the settings
// page's "clear this client's proxy", and at start-up for a journal a run
// that ended without its clean-up left behind. What each tells the user, and
// that neither touches a proxy whose port still lives.

#include <json_cell.h>
#include <registry_fixture.h>
#include <run_task.h>
#include <test_signer.h>
#include <vpn_state_probe.h>

#include <app_state/vpn_state.h>

#include <QSignalSpy>
#include <QTest>

using namespace tavrin;
using test::dword;
using test::RegistryFixture;
using test::sz;
using test::text;

// Data columns hold their values by meta type, so the phase is registered here for the `addColumn`
// and `QFETCH` calls on it below.
Q_DECLARE_METATYPE(tavrin::ConnectionPhase)

namespace {

const QString restoredAtStart = QStringLiteral("已恢复上次异常退出前的系统代理设置");
const QString portInUse = QStringLiteral("本客户端记录的代理端口仍在使用，请先断开对应连接。");
const QString corrupt = QStringLiteral("本客户端的代理恢复记录损坏，请在设置中检查。");
// Stands for an absent notice, so that a row can expect "none" as plain text and tell it from a
// notice that is empty.
const QString noNotice = QStringLiteral("<none>");

// What an earlier run switched: its core's port 7000 in place of a disabled
// proxy of another program.
const QByteArray switchedJournal = "{\"target\":\"127.0.0.1:7000\",\"previous\":\"10.0.0.2:3128\",\"enabled\":\"0x0\"}";
// What the registry holds after the journal's switch: the proxy is on and `ProxyServer` equals the
// journal's `target`.
const Json switchedValues = {{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7000")}};
// The journal's `previous` and `enabled` fields written back: 0x0 becomes the dword 0, so the
// other program's proxy returns switched off.
const Json valuesBefore = {{"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}};

// A client state whose core driver writes through the reg.exe stand-in, on
// the fixture's manual clock and loopback probe.
struct Client {
    // Declared before `state` so that it is destroyed after it: the state keeps a pointer to the
    // fixture's clock and a factory that reaches into the fixture.
    RegistryFixture registry;
    std::unique_ptr<VpnState> state;

    Client()
    {
        VpnStateDependencies dependencies;
        dependencies.clock = &registry.clock;
        // A fixed identity that the start-up test looks for in the session, as evidence that
        // initialization got that far.
        dependencies.deviceIdentityLoader = []() -> QCoro::Task<QString> {
            co_return QStringLiteral("0123456789abcdef0123456789abcdef");
        };
        dependencies.routingPolicyLoader = []() -> QCoro::Task<RoutingPolicy> { co_return RoutingPolicy(); };
        dependencies.controllerOrigin = QStringLiteral("https://127.0.0.1:9");
        dependencies.verificationKey = test::TestSigner::publicKeyText();
        // The factory captures this object's address, so a `Client` has to stay where it was
        // built. It starts from the system seams and replaces just the clock and the proxy.
        dependencies.coreFactory = [this](DesktopXray::RoutingPolicySource policy) {
            CoreDriverSeams seams = CoreDriverSeams::system();
            seams.clock = &registry.clock;
            seams.systemProxy = registry.proxy();
            return std::make_unique<DesktopXray>(std::move(policy), std::move(seams));
        };
        state = std::make_unique<VpnState>(false, std::move(dependencies));
    }

    QString notice() const { return state->notice().value_or(noNotice); }
};

} // namespace

class VpnStateSystemProxyTest : public QObject {
    Q_OBJECT

private slots:
    void aLeftJournalIsRecoveredAtStart_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<bool>("portLive");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<test::JsonCell>("valuesAfter");
        // The values look exactly like the crashed run's, yet they stay: without a journal there
        // is no record of what to put back.
        QTest::newRow("no journal") << QByteArray() << false << noNotice << switchedValues;
        QTest::newRow("a crashed run's switch") << switchedJournal << false << restoredAtStart << valuesBefore;
        // Port 7000 still answers, so restoring would cut off whoever is using it. The user gets a
        // notice and the values stay.
        QTest::newRow("its port still in use") << switchedJournal << true << portInUse << switchedValues;
        // JSON cut off in the middle: there is no previous setting to read, so nothing is written
        // back.
        QTest::newRow("a damaged journal") << QByteArray("{\"target\":") << false << corrupt << switchedValues;
    }
    void aLeftJournalIsRecoveredAtStart()
    {
        QFETCH(QByteArray, journal);
        QFETCH(bool, portLive);
        Client client;
        client.registry.setValues(switchedValues);
        // An empty array means that no journal is stored, not that an empty one is.
        if (!journal.isEmpty())
            client.registry.setJournal(journal);
        if (portLive)
            client.registry.live = {{false, 7000}};

        client.registry.drive(client.state->initialize());
        // Start-up must finish in all four rows: a recovery that is refused or damaged costs the
        // user a notice, not the client.
        QVERIFY(client.state->ready());
        QCOMPARE(client.state->session().deviceId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QTEST(client.notice(), "notice");
        const Json valuesAfter = test::fetchJson("valuesAfter");
        QCOMPARE(text(client.registry.values()), text(valuesAfter));
        // The journal goes only together with a successful restore. After a refusal or damage it
        // must remain byte for byte, since it is the sole record of the earlier settings.
        const bool recovered = client.notice() == restoredAtStart;
        QCOMPARE(client.registry.journal(), recovered ? QByteArray() : journal);
        if (journal.isEmpty())
            QCOMPARE(client.registry.calls(), QList<QStringList>());
    }

    void theUsersRecoveryRunsOnlyWithoutAConnection_data()
    {
        QTest::addColumn<ConnectionPhase>("phase");
        QTest::addColumn<bool>("portLive");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<test::JsonCell>("valuesAfter");
        // Success is silent here: the old notice is cleared, and the start-up text about an
        // abnormal exit does not appear.
        QTest::newRow("disconnected") << ConnectionPhase::disconnected << false << noNotice << valuesBefore;
        QTest::newRow("after a failure, port in use") << ConnectionPhase::failed << true << portInUse << switchedValues;
        // The same text the test sets beforehand. Expecting it back means that the call left the
        // notice alone.
        const QString kept = QStringLiteral("旧的提示");
        QTest::newRow("connected") << ConnectionPhase::connected << false << kept << switchedValues;
        QTest::newRow("connecting") << ConnectionPhase::connecting << false << kept << switchedValues;
        QTest::newRow("stopping") << ConnectionPhase::stopping << false << kept << switchedValues;
    }
    void theUsersRecoveryRunsOnlyWithoutAConnection()
    {
        QFETCH(ConnectionPhase, phase);
        QFETCH(bool, portLive);
        Client client;
        client.registry.setValues(switchedValues);
        client.registry.setJournal(switchedJournal);
        if (portLive)
            client.registry.live = {{false, 7000}};
        // Sets the phase directly through the probe, so no core has to run to reach it.
        VpnStateProbe::connection(*client.state).setPhase(phase);
        VpnStateProbe::setNotice(*client.state, QStringLiteral("旧的提示"));
        // Created after the phase and the notice are set, so that only signals from the recovery
        // itself are counted.
        QSignalSpy notified(client.state.get(), &VpnState::changed);

        client.registry.drive(client.state->recoverSystemProxy());
        QTEST(client.notice(), "notice");
        const Json valuesAfter = test::fetchJson("valuesAfter");
        QCOMPARE(text(client.registry.values()), text(valuesAfter));
        // Three effects have to agree: a recovery that runs changes the notice, signals once and
        // calls the registry tool. One that is turned away does none of these.
        const bool runs = client.notice() != QStringLiteral("旧的提示");
        QCOMPARE(notified.count(), runs ? 1 : 0);
        QCOMPARE(client.registry.calls().isEmpty(), !runs);
        // A cleared notice marks the one row that restores. With the port in use the recovery runs
        // too, but the journal stays for a later try.
        QCOMPARE(client.registry.journal(), client.notice() == noNotice ? QByteArray() : switchedJournal);
    }
};

QTEST_GUILESS_MAIN(VpnStateSystemProxyTest)
#include "test_vpn_state_system_proxy.moc"
