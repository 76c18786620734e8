// Runs the update screens' QML tests against a release server that publishes
// a signed release, a client state that is started but not signed in, a
// window lifecycle the tests move by hand and a Windows folder holding the
// PowerShell stand-in, all on one manual clock. Each test gets fresh ones.
#include <app_state/update/software_updates.h>
#include <app_state/update/update_tile_flow.h>
#include <app_state/vpn_state.h>
#include <ui/shell/client_state_types.h>
#include <ui/shell/screen_defaults.h>
#include <ui/shell/tavrin_app.h>
#include <ui/update/update_tile_screen.h>

#include <fake_lifecycle_binding.h>
#include <powershell_record.h>
#include <release_server.h>
#include <signed_in_client.h>
#include <test_ca.h>
#include <test_signer.h>

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString runningVersion = QStringLiteral("0.4.17+44");

// One test's world: the release server, the client state, the updates.
struct UpdateWorld {
    UpdateWorld()
    {
        controller = freshController(storage);
        client = std::make_unique<SignedInClient>(*controller, LifecycleState::resumed);
        server = std::make_unique<ReleaseServer>(client->clock);
        const QString powerShell = storage.filePath("windows/System32/WindowsPowerShell/v1.0");
        QDir().mkpath(powerShell);
        QFile::link(QStringLiteral(TAVRIN_POWERSHELL_STAND_IN), powerShell + "/powershell.exe");

        SoftwareUpdateDependencies dependencies;
        dependencies.client = std::make_shared<SoftwareUpdateClient>(client->clock, server->origin(),
                                                                     TestSigner::publicKeyText(), runningVersion);
        dependencies.state = client->state.get();
        dependencies.clock = &client->clock;
        dependencies.lifecycleBinding = [this] { return &client->binding; };
        dependencies.storageDirectory = [path = storage.filePath("store")]() -> QCoro::Task<QString> {
            co_return path;
        };
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SystemRoot", storage.filePath("windows"));
        environment.insert("TAVRIN_POWERSHELL_ANSWER", storage.filePath("answer"));
        environment.insert("TAVRIN_POWERSHELL_RECORD", storage.filePath("record"));
        dependencies.installEnvironment = environment;
        dependencies.requiredExit = [this] {
            ++exitRequests;
            exitAfter = readPowerShellRecord(storage.filePath("record")).arguments;
        };
        updates = std::make_unique<SoftwareUpdates>(std::move(dependencies));
    }

    QTemporaryDir storage;
    std::unique_ptr<ScriptedController> controller;
    std::unique_ptr<SignedInClient> client;
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<SoftwareUpdates> updates;
    int exitRequests = 0;
    // The arguments of the last PowerShell step when the exit was asked for.
    QStringList exitAfter;
};

// What a QML test asks of the world behind the screens.
class UpdateDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(int exitRequests READ exitRequests)
    Q_PROPERTY(QStringList exitAfter READ exitAfter)
public:
    void reset(QQmlEngine &engine)
    {
        m_world.reset();
        m_world = std::make_unique<UpdateWorld>();
        QmlVpnState::provideTo(engine, *m_world->client->state);
        QmlSoftwareUpdates::provideTo(engine, *m_world->updates);
    }

    int exitRequests() const { return m_world->exitRequests; }
    Q_INVOKABLE QUrl mainScreenUrl() const { return TavrinApp::mainScreenUrl(); }
    QStringList exitAfter() const { return m_world->exitAfter; }

    // Publishes `version` with a package of `size` bytes, valid for
    // `validSeconds` from now (a week when 0).
    Q_INVOKABLE void publish(const QString &version, int size = 4096, int validSeconds = 0)
    {
        PublishedRelease release;
        release.version = version;
        release.size = size;
        if (validSeconds > 0)
            release.expiresAt = m_world->client->clock.now().addSecs(validSeconds);
        m_world->server->publish(release);
    }
    Q_INVOKABLE int metadataRequests() const
    {
        return int(m_world->server->requestsTo(ReleaseServer::metadataPath()).size());
    }
    Q_INVOKABLE void advance(int milliseconds) { m_world->client->clock.advance(Milliseconds(milliseconds)); }
    Q_INVOKABLE void hideWindow() { m_world->client->binding.moveTo(LifecycleState::hidden); }
    Q_INVOKABLE void showWindow() { m_world->client->binding.moveTo(LifecycleState::resumed); }
    // The next package requests stall after the head.
    Q_INVOKABLE void stallDownloads() { m_world->server->scriptFault(PackageFault::stall(), 4); }
    Q_INVOKABLE int openConnections() const { return m_world->server->openConnectionCount(); }
    // The staging folders below the storage directory.
    Q_INVOKABLE int stagingFolders() const
    {
        return int(QDir(m_world->storage.filePath("store/updates"))
                       .entryList({QStringLiteral("release-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                       .size());
    }
    // Puts the connection in `phase` (ConnectionPhase's number).
    Q_INVOKABLE bool setConnectionPhase(int phase)
    {
        VpnState &state = *m_world->client->state;
        state.flows().connection.setPhase(ConnectionPhase(phase));
        state.flows().context.notify();
        return state.connecting();
    }
    // Calls the tile's progress report as a download would.
    Q_INVOKABLE void reportProgress(QObject *tile, qint64 received, qint64 total)
    {
        qobject_cast<UpdateTileScreen *>(tile)->flow()->_onProgress(received, total);
    }
    // The stand-in's verdict and output for the next PowerShell step; with
    // `action`, for that step alone.
    Q_INVOKABLE void answerPowerShell(const QString &answer, const QString &action = {})
    {
        QFile file(m_world->storage.filePath(action.isEmpty() ? QStringLiteral("answer") : "answer." + action));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(answer.toUtf8());
    }
    // Forgets the last step's record and every step's own answer.
    Q_INVOKABLE void forgetPowerShell()
    {
        QFile::remove(m_world->storage.filePath("record"));
        QFile::remove(m_world->storage.filePath("answer.Install"));
        QFile::remove(m_world->storage.filePath("answer.Relaunch"));
    }
    Q_INVOKABLE bool powerShellStarted() const { return QFile::exists(m_world->storage.filePath("record")); }

private:
    std::unique_ptr<UpdateWorld> m_world;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { tavrin::applyScreenDefaults(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        trustTestCertificateAuthority();
        m_driver.reset(*engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        qmlRegisterSingletonInstance("TavrinUpdateTest", 1, 0, "UpdateDriver", &m_driver);
        engine->rootContext()->setContextProperty(QStringLiteral("screenGrabDirectory"),
                                                  qEnvironmentVariable("TAVRIN_SCREEN_GRABS"));
    }

private:
    UpdateDriver m_driver;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(update_screens, Setup)

#include "update_test_main.moc"
