// A client killed outright (a crash, the task manager) at any point of
// switching the Windows proxy over and back. Its core dies with it, and its
// next start puts the user's proxy settings back exactly as they were, from
// the journal it left; a value the user changed while it was down stays.
// The client is tavrin_connected_client; reg.exe is the stand-in, held at
// the chosen call until the kill.

#include <core_rig.h>
#include <json_cell.h>
#include <registry_fixture.h>
#include <run_task.h>

#include <core/system_proxy/proxy_journal.h>
#include <platform/local_app_data.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace std::chrono_literals;
using test::dword;
using test::RegistryFixture;
using test::sz;
using test::text;
using Json = nlohmann::ordered_json;

namespace {

const QString restoredAtStart = QStringLiteral("已恢复上次异常退出前的系统代理设置");
constexpr int trialsPerPoint = 5;

// Another program's disabled proxy and the user's bypass list: what a switch
// must leave exactly as it found them.
const Json userValues = {
    {"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}, {"ProxyOverride", sz("<local>")}};

// What one client run and the next share: the registry behind the reg.exe
// stand-in, and the LOCALAPPDATA (with the journal) and temporary folder of
// the client program.
struct ClientWorld {
    RegistryFixture registry;
    QTemporaryDir folders;

    ClientWorld() { registry.setValues(userValues); }

    QString journalPath() const
    {
        return proxyJournalPath(platform::storageDirectoryBelow(folders.filePath(QStringLiteral("local"))));
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = registry.environment();
        environment.insert(QStringLiteral("LOCALAPPDATA"), folders.filePath(QStringLiteral("local")));
        environment.insert(QStringLiteral("TMPDIR"), folders.path());
        return environment;
    }
};

// The client program in one mode, and the lines it prints.
class ClientProcess {
public:
    ClientProcess(const ClientWorld &world, const QString &mode)
    {
        m_process.setProcessEnvironment(world.environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TAVRIN_CONNECTED_CLIENT), {mode});
    }
    ~ClientProcess() { kill(); }

    // The rest of the next line that starts with `word`, skipping others;
    // none when the client failed, ended or took longer than `limit`.
    std::optional<QString> expect(const QString &word, std::chrono::milliseconds limit = 20s)
    {
        std::optional<QString> found;
        test::spinUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                for (qsizetype end = m_output.indexOf('\n'); end >= 0 && !found; end = m_output.indexOf('\n')) {
                    const QString line = QString::fromUtf8(m_output.left(end));
                    m_output.remove(0, end + 1);
                    if (line.startsWith(QStringLiteral("failed ")))
                        qWarning("client: %s", qPrintable(line));
                    if (line.section(u' ', 0, 0) == word)
                        found = line.section(u' ', 1);
                }
                return found || m_process.state() == QProcess::NotRunning;
            },
            limit);
        return found;
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        test::killProcess(m_process.processId());
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

bool waitUntilGone(qint64 pid)
{
    return test::spinUntil([pid] { return !test::processAlive(pid); }, 2s);
}

// A trial: the client connects in `mode`, is held at registry call `call`
// (none: after it connected) and killed; then the next start runs.
struct KillPoint {
    QString mode;
    int call = 0;
    QString hold;           // "waitFor": before the call, "waitAfter": after its answer
    QString heldCall;       // the verb and value name of the held call
    bool stopFirst = false; // the held call belongs to the disconnect
};

} // namespace

Q_DECLARE_METATYPE(KillPoint)

class ClientCrashTest : public QObject {
    Q_OBJECT

private:
    void killAndRestart(const KillPoint &point)
    {
        ClientWorld world;
        const QString release = world.folders.filePath(QStringLiteral("release")); // never created
        if (point.call)
            world.registry.setFaults(
                {{std::to_string(point.call), {{point.hold.toStdString(), release.toStdString()}}}});
        ClientProcess client(world, point.mode);
        const auto core = client.expect(QStringLiteral("core"));
        QVERIFY(core);
        if (point.stopFirst) {
            QVERIFY(client.expect(QStringLiteral("connected")));
            client.send("stop");
        }
        if (point.call) {
            QVERIFY(test::spinUntil([&] { return QFile::exists(release + QStringLiteral(".waiting")); }));
            const QStringList held = world.registry.calls().value(point.call - 1);
            QCOMPARE(held.value(0) + u' ' + held.value(3), point.heldCall);
        } else {
            QVERIFY(client.expect(QStringLiteral("connected")));
        }
        QVERIFY(QFile::exists(world.journalPath()));
        client.kill();
        QVERIFY2(waitUntilGone(core->toLongLong()), "the core outlived its client");

        ClientProcess next(world, QStringLiteral("recover"));
        QCOMPARE(next.expect(QStringLiteral("notice")).value_or(QStringLiteral("<no notice line>")), restoredAtStart);
        QCOMPARE(text(world.registry.values()), text(userValues));
        QVERIFY(!QFile::exists(world.journalPath()));
    }

private slots:
    // The core of a connection, and the core instance of a node test.
    void killingTheClientKillsItsCore_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("running"); // the line that names the running core
        QTest::newRow("connected") << QStringLiteral("localProxy") << QStringLiteral("connected");
        QTest::newRow("testing a node") << QStringLiteral("measuring") << QStringLiteral("instance");
    }
    void killingTheClientKillsItsCore()
    {
        QFETCH(QString, mode);
        QFETCH(QString, running);
        ClientWorld world;
        ClientProcess client(world, mode);
        const auto core = client.expect(running);
        QVERIFY(core);
        QVERIFY(test::processAlive(core->toLongLong()));
        client.kill();
        QVERIFY2(waitUntilGone(core->toLongLong()), "the core outlived its client");
        QCOMPARE(world.registry.calls(), QList<QStringList>()); // neither touches the registry
    }

    // The calls of a switch from the user's values: 1 to 3 and 4 to 6 read
    // them (the availability check, the preparation: the key's listing, then
    // ProxyEnable and ProxyServer alone), then the writes; a disconnect reads
    // once more (9 to 11) and writes back in reverse.
    void theNextStartPutsBackWhatAKilledClientSwitched_data()
    {
        QTest::addColumn<KillPoint>("point");
        const QString manual = QStringLiteral("systemProxy");
        const QString pac = QStringLiteral("pac");
        QTest::newRow("journal written, manual") << KillPoint{manual, 7, "waitFor", "add ProxyServer"};
        QTest::newRow("journal written, PAC") << KillPoint{pac, 7, "waitFor", "add AutoConfigURL"};
        QTest::newRow("after ProxyServer") << KillPoint{manual, 8, "waitFor", "add ProxyEnable"};
        QTest::newRow("after ProxyEnable, before the notification")
            << KillPoint{manual, 8, "waitAfter", "add ProxyEnable"};
        QTest::newRow("connected, manual") << KillPoint{manual, 0, {}, {}};
        QTest::newRow("connected, PAC") << KillPoint{pac, 0, {}, {}};
        QTest::newRow("disconnecting, between its two writes")
            << KillPoint{manual, 13, "waitFor", "add ProxyServer", true};
        QTest::newRow("PAC after AutoConfigURL") << KillPoint{pac, 7, "waitAfter", "add AutoConfigURL"};
    }
    void theNextStartPutsBackWhatAKilledClientSwitched()
    {
        QFETCH(KillPoint, point);
        for (int trial = 0; trial < trialsPerPoint && !QTest::currentTestFailed(); ++trial)
            killAndRestart(point);
    }

    void aValueTheUserChangedWhileTheClientWasDownStays_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<test::JsonCell>("usersChange");
        Json server = userValues;
        server["ProxyEnable"] = dword(1);
        server["ProxyServer"] = sz("10.9.9.9:8080");
        QTest::newRow("manual: another proxy") << QStringLiteral("systemProxy") << server;
        Json script = userValues;
        script["AutoConfigURL"] = sz("http://wpad.corp/proxy.pac");
        QTest::newRow("PAC: another script") << QStringLiteral("pac") << script;
    }
    void aValueTheUserChangedWhileTheClientWasDownStays()
    {
        QFETCH(QString, mode);
        const Json usersChange = test::fetchJson("usersChange");
        ClientWorld world;
        ClientProcess client(world, mode);
        const auto core = client.expect(QStringLiteral("connected"));
        QVERIFY(core);
        client.kill();
        QVERIFY(waitUntilGone(core->toLongLong()));
        world.registry.setValues(usersChange);

        ClientProcess next(world, QStringLiteral("recover"));
        QCOMPARE(next.expect(QStringLiteral("notice")).value_or(QStringLiteral("<no notice line>")), restoredAtStart);
        QCOMPARE(text(world.registry.values()), text(usersChange));
        QVERIFY(!QFile::exists(world.journalPath()));
    }
};

QTEST_GUILESS_MAIN(ClientCrashTest)
#include "test_client_crash.moc"
