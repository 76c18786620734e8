// The demo service against a client state wired as the demo build's app
// wires it: the build's origin, verification key and CA, and the stand-in
// core beside the client with the build's digests. Proves the build settings
// and the service fit together, which neither proves alone.
#include "demo_service.h"
#include "traffic_pump.h"

#include <fake_lifecycle_binding.h>
#include <fake_session_protection.h>
#include <run_task.h>
#include <test_ca.h>
#include <test_signer.h>

#include <app_state/vpn_state.h>
#include <core/system_proxy/system_proxy.h>
#include <support/http_client.h>
#include <update/software_update_client.h>

#include <build_settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// An unopenable file gives an empty array instead of a failure here, so missing material only
// shows where the bytes are used.
QByteArray material(const char *name)
{
    QFile file(QDir(QStringLiteral(TAVRIN_DEMO_MATERIAL_DIR)).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A linear search by id, null when no node has it. The pointer refers to the list's own entry, not
// a copy, so it lasts no longer than that entry.
const NodeEntry *findNode(const VpnState &state, const QString &id)
{
    for (const NodeEntry &node : state.catalog().nodes()) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

} // namespace

// Each test builds its own client state as a local, while the service and the temporary folder are
// shared by all of them. Members are destroyed in reverse order, so the service goes before the
// folder it was given.
class TestDemoService : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Built once in initTestCase and kept for the whole run, so what it records carries over from
    // one test or data row to the next. Checks on its request log therefore compare counts and
    // don't expect an empty log.
    std::unique_ptr<demo::DemoService> m_service;
    // Client states are handed plain pointers to this and to the session protection. Both are
    // members so that they outlive the states, which are locals of the test functions.
    FakeLifecycleBinding m_binding;
    FakeSessionProtection m_protection;

    // As the app builds it: no origin or key given, so the build's apply.
    std::unique_ptr<VpnState> clientState()
    {
        // No origin or key is set on the dependencies; only the clock, the two fakes and the core
        // factory are supplied.
        VpnStateDependencies dependencies;
        dependencies.clock = &systemClock();
        dependencies.lifecycleBinding = [this] { return &m_binding; };
        dependencies.sessionProtection = &m_protection;
        // The factory runs when the state asks for a core, not here. It captures this and reads
        // m_service and m_home, so both must still exist then.
        dependencies.coreFactory = [this](DesktopXray::RoutingPolicySource policy) {
            // Starts from the system's seams and replaces three of them: the installation, the
            // environment and the system proxy.
            CoreDriverSeams seams = CoreDriverSeams::system();
            seams.installation = CoreInstallation(QStringLiteral(TAVRIN_CLIENT_DIRECTORY),
                                                  {QString::fromLatin1(build::xraySha256),
                                                   {},
                                                   QString::fromLatin1(build::geositeSha256),
                                                   QString::fromLatin1(build::geoipSha256)});
            // Set before the system proxy writer below, which builds its tools from this same
            // environment. In the other order the writer would get the system's environment and
            // not the demo's.
            seams.environment = m_service->clientEnvironment(QProcessEnvironment::systemEnvironment());
            // The system proxy writer the client builds for itself, in the
            // environment the demo starts the client with.
            seams.systemProxy =
                std::make_shared<WindowsProxy>(systemClock(), m_home.filePath(QStringLiteral("storage")),
                                               platform::SystemTools::system(seams.environment));
            return std::make_unique<DesktopXray>(std::move(policy), std::move(seams));
        };
        // The state is initialised to the end before it is returned, so callers can log in
        // straight away.
        auto state = std::make_unique<VpnState>(false, std::move(dependencies));
        runTask(state->initialize());
        return state;
    }

    // The mode is set after the login and before any connection. The login's outcome isn't checked
    // here, so a refused one shows only in the caller's later checks.
    std::unique_ptr<VpnState> signedInState(ConnectionMode mode)
    {
        auto state = clientState();
        runTask(state->login(QStringLiteral("demo"), QStringLiteral("demo-password"), false));
        state->setMode(mode);
        return state;
    }

    // The values the registry stand-in holds for the user's proxy settings.
    nlohmann::json registryValues() const
    {
        // A store that can't be opened counts as holding no values, and so does one without
        // "values". A check that a value is absent therefore also passes before anything was
        // written, while malformed JSON throws.
        QFile store(m_home.filePath(QStringLiteral("windows/registry.json")));
        if (!store.open(QIODevice::ReadOnly))
            return nlohmann::json::object();
        return nlohmann::json::parse(store.readAll().toStdString()).value("values", nlohmann::json::object());
    }

private slots:
    // Qt Test runs this once before the first test function. The authority, signing key and trust
    // are put in place before the service is built and before a client state exists.
    void initTestCase()
    {
        adoptTestCertificateAuthority(material("demo-ca.pem"), material("demo-ca.key"));
        TestSigner::adoptKey(material("demo-signing.key"));
        HttpClient::trustBuildAuthority();
        QVERIFY(m_home.isValid());
        m_service = std::make_unique<demo::DemoService>(30, m_home.path(), TAVRIN_DEMO_PORT);
    }

    // The build's own update client, with the build's origin, key and
    // version, is offered the demo's release and downloads it verified.
    void theBuildsUpdateClientDownloadsTheDemoRelease()
    {
        SoftwareUpdateClient updates(systemClock());
        const auto release = runTask(updates.check());
        // QVERIFY returns from the function on failure, so the dereferences below are reached only
        // with a release.
        QVERIFY(release);
        QCOMPARE(release->version(), QStringLiteral("0.4.18+45"));
        const DownloadedSoftwareUpdate update =
            runTask(updates.download(*release, m_home.filePath(QStringLiteral("update-check")),
                                     std::make_shared<SoftwareUpdateDownloadCancellation>(), [](qint64, qint64) {}));
        // Compares the file on disk with the size the release announced.
        QCOMPARE(QFileInfo(update.package()).size(), release->size());
        runTask(update.discard());
    }

    void eachAccountSeesItsUsageAndTheCatalog_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<std::optional<qint64>>("quota");
        QTest::addColumn<qint64>("used");
        // Multiplying before halving keeps the half: 75 GiB / 2 is 40265318400 bytes, or 37.5 GiB,
        // where 75 / 2 alone would give 37. The unlimited account expects a quota that is present
        // and 0, not an empty optional.
        constexpr qint64 gibibyte = 1024LL * 1024 * 1024;
        QTest::newRow("ordinary") << "demo" << std::optional<qint64>(200 * gibibyte) << 75 * gibibyte / 2;
        QTest::newRow("unlimited") << "unlimited" << std::optional<qint64>(0) << 512 * gibibyte;
        QTest::newRow("used up") << "used-up" << std::optional<qint64>(50 * gibibyte) << 50 * gibibyte;
    }

    void eachAccountSeesItsUsageAndTheCatalog()
    {
        QFETCH(QString, username);
        QFETCH(std::optional<qint64>, quota);
        QFETCH(qint64, used);
        const auto state = clientState();

        runTask(state->login(username, QStringLiteral("demo-password"), false));

        QVERIFY2(state->session().signedIn(), qPrintable(state->notice().value_or(QString())));
        // The usage may arrive after the login has finished, so this polls while events run. It
        // also guards the dereferences below.
        QTRY_VERIFY(state->catalog().usage().has_value());
        QCOMPARE(state->catalog().usage()->quotaBytes, quota);
        QCOMPARE(state->catalog().usage()->usedBytes, used);
        QCOMPARE(state->catalog().nodes().size(), 30);
        // The denied node is still listed, and is one of the 30 counted above.
        QCOMPARE(findNode(*state, QStringLiteral("kr-natvps"))->authorization, QStringLiteral("denied"));
    }

    void connectsThroughTheCoreBesideTheClient_data()
    {
        QTest::addColumn<ConnectionMode>("mode");
        QTest::addColumn<QString>("registryValue"); // what the mode writes; empty: none
        // An empty registryValue makes the test skip both registry checks for this mode.
        QTest::newRow("local proxy") << ConnectionMode::localProxy << QString();
        QTest::newRow("system proxy") << ConnectionMode::systemProxy << QStringLiteral("ProxyServer");
        QTest::newRow("pac") << ConnectionMode::pac << QStringLiteral("AutoConfigURL");
    }

    void connectsThroughTheCoreBesideTheClient()
    {
        QFETCH(ConnectionMode, mode);
        QFETCH(QString, registryValue);
        const auto state = signedInState(mode);

        runTask(state->connect(*findNode(*state, QStringLiteral("jp"))), 30s);

        QVERIFY2(state->connection().phase() == ConnectionPhase::connected,
                 qPrintable(state->notice().value_or(QString())));
        if (!registryValue.isEmpty())
            QVERIFY(registryValues().contains(registryValue.toStdString()));
        // The pump finds the connection's core and downloads through the node.
        const demo::TrafficPump pump([this] { return m_service->coreRecords(); });
        // Requests are told apart by peer address: only a download reaching the probe server from
        // this node's exit address counts, so one made directly would not.
        const QString exit = m_service->fakeNodeOf(QStringLiteral("jp")).exitAddress();
        const auto downloadsThroughNode = [&] {
            const auto requests = m_service->probes().server().requests();
            return std::count_if(requests.cbegin(), requests.cend(), [&](const RecordedRequest &request) {
                return request.path.startsWith("/__down") && request.peerAddress == exit;
            });
        };
        // Every row connects through "jp" and the service keeps running between them, so downloads
        // from an earlier row may already be counted. Only an increase proves that this connection
        // carried one.
        const auto before = downloadsThroughNode();
        // The pump's timer fires every 2 s and needs the event loop, which this wait keeps
        // running. Ten seconds leaves room for several rounds.
        QTRY_VERIFY_WITH_TIMEOUT(downloadsThroughNode() > before, 10000);
        runTask(state->disconnect(), 30s);
        // Disconnecting must take back what the mode wrote, not merely end the connection.
        if (!registryValue.isEmpty())
            QVERIFY(!registryValues().contains(registryValue.toStdString()));
    }

    // Every node is tested in an instance of the core beside the client; the
    // failing ones fail, and so does the one not authorised: the controller
    // grants it nothing.
    void testingAllNodesFailsOnlyTheFailingAndTheDeniedNodes()
    {
        const auto state = signedInState(ConnectionMode::localProxy);

        runTask(state->measureAllNodes(), 180s);

        // Looks the node up afresh by id on each call, so the status is read from the state as it
        // is after the measurement.
        const auto statusOf = [&](const QString &id) { return state->nodeTestStatus(*findNode(*state, id)); };
        QCOMPARE(statusOf(m_service->catalog().refusingNode), DirectTestStatus::failed);
        QCOMPARE(statusOf(m_service->catalog().rejectingNode), DirectTestStatus::failed);
        QCOMPARE(statusOf(m_service->catalog().deniedNode), DirectTestStatus::failed);
        int passed = 0;
        // Each comparison adds 0 or 1. A node left in some status other than passed or failed adds
        // nothing, so it would also make the count below fall short.
        for (const NodeEntry &node : state->catalog().nodes())
            passed += statusOf(node.id) == DirectTestStatus::passed;
        // The 30 nodes less the refusing, the rejecting and the denied one. A change to the
        // catalogue's size or to its failing nodes changes this number too.
        QCOMPARE(passed, 27);
    }

    void aFailingNodeDoesNotConnect_data()
    {
        QTest::addColumn<QString>("node");
        // The ids come from the running service, which is possible because initTestCase has run
        // before the rows are made.
        QTest::newRow("refusing") << m_service->catalog().refusingNode;
        QTest::newRow("rejecting the key") << m_service->catalog().rejectingNode;
    }

    void aFailingNodeDoesNotConnect()
    {
        QFETCH(QString, node);
        const auto state = signedInState(ConnectionMode::localProxy);

        runTask(state->connect(*findNode(*state, node)), 60s);

        // Any phase but connected passes; which one the attempt ends in is left open.
        QVERIFY(state->connection().phase() != ConnectionPhase::connected);
        // Disconnects even though no connection was made, so the attempt is wound up before the
        // state is destroyed.
        runTask(state->disconnect(), 30s);
    }
};

// The class has Q_OBJECT but is declared in a source file, so its moc output is included below;
// without it the program would not link.
QTEST_MAIN(TestDemoService)
#include "test_demo_service.moc"
