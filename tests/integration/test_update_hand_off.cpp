// The update's hand-over on a connected client: the package is installed
// while the connection still runs, then the node tests stop, then the
// connection closes with the user's system proxy put back, and only then
// the relaunch step starts; the exit is asked for once that step is ready.
// The client runs on the manual clock against the stand-in core, reg.exe
// and PowerShell stand-ins and a release server.

#include <connection_client.h>
#include <powershell_folder.h>
#include <registry_fixture.h>
#include <release_server.h>
#include <run_task.h>
#include <scripted_measurement_driver.h>
#include <test_ca.h>

#include <app_state/update/update_tile_flow.h>

#include <QFile>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString installedLine =
    QStringLiteral("INSTALLED 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n");

// Another program's proxy, switched off: what the connection replaces.
const RegistryFixture::Json userValues = {{"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}};

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The registry values of a store's text.
QByteArray valuesOf(const QByteArray &store)
{
    if (store.isEmpty())
        return {};
    return text(RegistryFixture::Json::parse(store.toStdString()).value("values", RegistryFixture::Json::object()));
}

} // namespace

class UpdateHandOffTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void theHandOverInstallsStopsTestsDisconnectsThenRelaunchesAndExits()
    {
        RegistryFixture registry;
        registry.setValues(userValues);
        // Before the client exists: its core driver's proxy writer finds
        // reg.exe below the process's SystemRoot.
        registry.useInThisProcess();
        ScriptedMeasurementDriver measurements;
        measurements.confirmCancels = false;
        ConnectionClient c({QStringLiteral("n1"), QStringLiteral("n2")}, [&](VpnStateDependencies &dependencies) {
            dependencies.measurementDriver = [&](DesktopXray &) { return measurements.driver(); };
        });
        c.state().setMode(ConnectionMode::systemProxy);
        QVERIFY2(connectTo(c, QStringLiteral("n1")), qPrintable(c.state().notice().value_or(QString())));
        const QByteArray connectedValues = text(registry.values());
        QVERIFY(connectedValues.contains("127.0.0.1:"));
        const Completion<void> tests = startTask(c.state().measureNodes({c.node(QStringLiteral("n2"))}));
        QVERIFY(spinUntil([&] { return measurements.running(QStringLiteral("n2")); }));

        PowerShellFolder powerShell;
        powerShell.answer(("exit 0\n" + installedLine).toUtf8());
        QFile relaunchAnswer(powerShell.root() + "/answer.Relaunch");
        QVERIFY(relaunchAnswer.open(QIODevice::WriteOnly) && relaunchAnswer.write("ready\n") == 6);
        relaunchAnswer.close();
        QProcessEnvironment installEnvironment = powerShell.environment();
        installEnvironment.insert(QStringLiteral("TAVRIN_POWERSHELL_SNAPSHOT"), registry.storePath());
        // The update flow builds its own system tools from this environment:
        // the POSIX stand-in finds them below SystemRoot.
        installEnvironment.insert(QStringLiteral("SystemRoot"), powerShell.root());
        const QString record = powerShell.root() + "/record";

        ReleaseServer server(c.clock());
        server.publish(PublishedRelease{});
        SoftwareUpdateDependencies dependencies;
        dependencies.client = std::make_shared<SoftwareUpdateClient>(
            c.clock(), server.origin(), TestSigner::publicKeyText(), QStringLiteral("0.4.17+44"));
        dependencies.state = &c.state();
        dependencies.clock = &c.clock();
        QTemporaryDir storage;
        dependencies.storageDirectory = [path = storage.path()]() -> QCoro::Task<QString> { co_return path; };
        dependencies.installEnvironment = installEnvironment;
        int exits = 0;
        bool relaunchStartedBeforeExit = false;
        ConnectionPhase phaseAtExit = ConnectionPhase::connected;
        dependencies.requiredExit = [&] {
            ++exits;
            relaunchStartedBeforeExit = QFile::exists(record + ".Relaunch");
            phaseAtExit = c.state().connection().phase();
        };
        const SoftwareUpdates updates(std::move(dependencies));
        UpdateTileFlow tile(updates, std::nullopt, [](QString) -> QCoro::Task<bool> { co_return true; });
        const Completion<void> check = startTask(tile._check());
        QVERIFY(runUntil(c, [&] { return check.isSettled(); }));
        QVERIFY(tile.release());
        const Completion<void> download = startTask(tile._download(*tile.release()));
        QVERIFY(runUntil(c, [&] { return download.isSettled(); }));
        QVERIFY(tile.downloaded());

        // While the node test holds its stop, the package is installed and
        // the connection and the proxy are still the client's.
        const Completion<void> install = startTask(tile._install(*tile.downloaded()));
        QVERIFY(runUntil(c, [&] { return measurements.cancelAlls() > 0 || install.isSettled(); }));
        QVERIFY(QFile::exists(record + ".Install"));
        QCOMPARE(valuesOf(fileContent(record + ".Install")), connectedValues);
        QVERIFY(!QFile::exists(record + ".Relaunch"));
        QCOMPARE(c.state().connection().phase(), ConnectionPhase::connected);
        QCOMPARE(text(registry.values()), connectedValues);

        // The relaunch step began with the connection closed and the user's
        // proxy back, and the exit came after it.
        QVERIFY(runUntil(c, [&] { return install.isSettled(); }));
        QVERIFY(tests.isSettled());
        QCOMPARE(valuesOf(fileContent(record + ".Relaunch")), text(userValues));
        QCOMPARE(exits, 1);
        QVERIFY(relaunchStartedBeforeExit);
        QCOMPARE(phaseAtExit, ConnectionPhase::disconnected);
        QCOMPARE(text(registry.values()), text(userValues));
    }
};

QTEST_MAIN(UpdateHandOffTest)
#include "test_update_hand_off.moc"
