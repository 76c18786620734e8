// The Windows proxy writer against the reg.exe stand-in: the argument lists it
// runs, the journal it writes before any change, what it refuses with nothing
// changed, left-over and damaged journals, reg.exe time limits on the manual
// clock, the script server, and the WinINet notifications it sends.

#include <core/system_proxy/system_proxy.h>
#include <model/failures/core_failure.h>
#include <platform/wininet_notification.h>

#include <json_cell.h>
#include <process_control.h>
#include <registry_fixture.h>
#include <run_task.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#ifndef Q_OS_WIN
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <memory>
#include <vector>

using namespace tavrin;
using namespace std::chrono_literals;
using test::dword;
using test::RegistryFixture;
using test::sz;
using test::text;
using Json = nlohmann::ordered_json;

namespace {

const QString key = internetSettingsKey;
const QString pacConfigured =
    QStringLiteral("Windows 已配置 PAC 脚本。可在 Windows 代理设置中关闭脚本，或选择「不改变系统代理」。");
const QString inUse =
    QStringLiteral("Windows 系统代理正在被其他程序使用。请在原程序中关闭系统代理，或选择「不改变系统代理」。");
const QString sensitive = QStringLiteral("旧代理设置包含敏感内容，请选择仅本机代理。");
const QString inexact =
    QStringLiteral("旧代理设置无法原样读取和恢复，请在 Windows 代理设置中清除它，或选择「不改变系统代理」。");
const QString changed = QStringLiteral("Windows 代理设置刚发生变化，请重试。");
const QString corrupt = QStringLiteral("本客户端的代理恢复记录损坏，请在设置中检查。");
const QString portInUse = QStringLiteral("本客户端记录的代理端口仍在使用，请先断开对应连接。");
const QString pacJournalBroken = QStringLiteral("PAC 恢复记录损坏，未更改系统设置");
const QString manualJournalBroken = QStringLiteral("Windows 代理恢复记录损坏，未更改系统设置");
const QString timedOut = QStringLiteral("Windows 代理设置响应超时，请重试清除本客户端代理");
const QString unwritable = QStringLiteral("无法写入 Windows 代理设置");
const QString journalUnreadable = QStringLiteral("无法读取本客户端的代理恢复记录，请检查存储目录。");

QStringList query()
{
    return {"query", key};
}
QStringList queryValue(const QString &name)
{
    return {"query", key, "/v", name};
}
// One snapshot of the key holding `values`: the listing, then each of the
// three values it shows, asked for alone.
QList<QStringList> read(const Json &values)
{
    QList<QStringList> calls{query()};
    for (const char *name : {"ProxyEnable", "ProxyServer", "AutoConfigURL"}) {
        if (values.contains(name))
            calls << queryValue(name);
    }
    return calls;
}
QStringList add(const QString &name, const QString &data)
{
    return {"add", key, "/v", name, "/t", name == "ProxyEnable" ? "REG_DWORD" : "REG_SZ", "/d", data, "/f"};
}
QStringList del(const QString &name)
{
    return {"delete", key, "/v", name, "/f"};
}

// The calls that changed something.
QList<QStringList> changes(const QList<QStringList> &calls)
{
    QList<QStringList> changes;
    for (const QStringList &call : calls) {
        // Whatever is not a query counts as a change, so an unexpected verb shows up too. Each
        // call needs at least one argument for first() to be valid.
        if (call.first() != "query")
            changes << call;
    }
    return changes;
}

// One HTTP exchange with the script server, the whole response as sent. The
// server runs on this thread, so the exchange spins the event loop.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray response;
    bool refused = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { response += socket.readAll(); });
    // Qt reports the server closing the connection as an error as well, and that is the normal end
    // of an exchange. Only a refusal is therefore remembered.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        refused = error == QAbstractSocket::ConnectionRefusedError;
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // connectToHost leaves the unconnected state at once, so reaching it again means that the
    // connection was refused or has ended. A response is complete only when the server closes,
    // which is why the expected heads say "Connection: close".
    test::spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    return refused ? QByteArray("<no connection>") : response;
}

// Connections that are opened and then say nothing.
struct IdleConnections {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;

    void open(quint16 port, int count)
    {
        for (int index = 0; index < count; ++index) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(sockets.back()->waitForConnected(5000));
        }
        // The server takes one connection a turn of its event loop.
        test::runEventsFor(100ms);
    }
    // Which of them the server has closed, in order; waits up to 2 s of real
    // time for the closes a test expects to have been sent.
    QList<bool> closed(const QList<bool> &expected)
    {
        QList<bool> states;
        test::spinUntil(
            [&] {
                states.clear();
                for (const auto &socket : sockets) {
                    socket->readAll();
                    states << (socket->state() == QAbstractSocket::UnconnectedState);
                }
                return states == expected;
            },
            std::chrono::seconds(2));
        return states;
    }
};

#ifndef Q_OS_WIN
// A child process that opens `count` connections to 127.0.0.1:`port`,
// sends nothing and waits until it is killed; its descriptors are its own.
pid_t holdConnectionsInChild(quint16 port, int count)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // Only system calls from here: the child of a threaded process.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int index = 0; index < count; ++index) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (descriptor < 0)
            break;
        ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    for (;;)
        ::pause();
}

// Descriptors this process has open.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}
#endif

// The id of a process that has ended: this test program, started again only
// to list its test functions.
qint64 endedProcess()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    if (!child.waitForStarted(5000))
        return 0;
    const qint64 id = child.processId();
    child.waitForFinished(10000);
    return test::processAlive(id) ? 0 : id;
}

// QUrl gives -1 for an address without an explicit port, which the cast would turn into 65535, so
// the address has to name its port.
quint16 portOf(const QString &scriptAddress)
{
    return quint16(QUrl(scriptAddress).port());
}

} // namespace

class TestSystemProxy : public QObject {
    Q_OBJECT

private slots:
    void aSwitchIsJournalledThenWrittenAndRestored_data()
    {
        QTest::addColumn<test::JsonCell>("before");
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<test::JsonCell>("restored");

        QTest::newRow("nothing set") << Json::object()
                                     << QList<QStringList>{query(), add("ProxyServer", "127.0.0.1:10809"),
                                                           add("ProxyEnable", "1")}
                                     << QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":null,\"enabled\":null,"
                                                   "\"ownerPid\":4242,\"ownerStarted\":99}")
                                     << Json::object();
        const Json disabled = {{"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}};
        QTest::newRow("a disabled proxy of another program")
            << disabled
            << read(disabled) + QList<QStringList>{add("ProxyServer", "127.0.0.1:10809"), add("ProxyEnable", "1")}
            << QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":\"10.0.0.2:3128\",\"enabled\":\"0x0\","
                          "\"ownerPid\":4242,\"ownerStarted\":99}")
            << disabled;
        // Nothing listens on 7890: the proxy is switched off for good, and
        // its text comes back.
        const Json perProtocol = {{"ProxyEnable", dword(1)},
                                  {"ProxyServer", sz("http=127.0.0.1:7890;https=127.0.0.1:7890")}};
        QTest::newRow("a dead per-protocol proxy")
            << perProtocol
            << read(perProtocol) + read(perProtocol)
                + QList<QStringList>{add("ProxyServer", "127.0.0.1:10809"), add("ProxyEnable", "1")}
            << QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":\"http=127.0.0.1:7890;https=127.0.0.1:7890\","
                          "\"enabled\":\"0x0\",\"ownerPid\":4242,\"ownerStarted\":99}")
            << Json{{"ProxyEnable", dword(0)}, {"ProxyServer", sz("http=127.0.0.1:7890;https=127.0.0.1:7890")}};
    }
    void aSwitchIsJournalledThenWrittenAndRestored()
    {
        const Json before = test::fetchJson("before");
        QFETCH(QList<QStringList>, calls);
        RegistryFixture fixture;
        fixture.setValues(before);
        auto proxy = fixture.proxy();
        const int notified = platform::winInetNotificationCount();

        fixture.drive(proxy->enable(10809));
        QCOMPARE(fixture.calls(), calls);
        QTEST(fixture.journal(), "journal");
        QCOMPARE(text(fixture.values()["ProxyServer"]), text(sz("127.0.0.1:10809")));
        QCOMPARE(text(fixture.values()["ProxyEnable"]), text(dword(1)));
        QCOMPARE(platform::winInetNotificationCount(), notified + 1);

        fixture.drive(proxy->restore());
        const Json restored = test::fetchJson("restored");
        QCOMPARE(text(fixture.values()), text(restored));
        QVERIFY(!QFile::exists(fixture.journalPath()));
        QCOMPARE(platform::winInetNotificationCount(), notified + 2);
    }

    // The first change (call 7, after two reads of two values) is held back
    // until the test lets it go; by then the journal must be on disk.
    void theJournalExistsBeforeTheFirstChange_data()
    {
        QTest::addColumn<bool>("pacMode");
        QTest::addColumn<QStringList>("firstChange");
        QTest::newRow("manual") << false << add("ProxyServer", "127.0.0.1:10809");
        QTest::newRow("script") << true << add("ProxyEnable", "0");
    }
    void theJournalExistsBeforeTheFirstChange()
    {
        QFETCH(bool, pacMode);
        RegistryFixture fixture;
        fixture.setValues({{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7890")}}); // dead
        const QString release = fixture.journalPath() + ".release";
        fixture.setFaults({{"7", {{"waitFor", release.toStdString()}}}});
        auto proxy = fixture.proxy();
        const Completion<void> done = test::startTask(pacMode ? proxy->enablePac(10809) : proxy->enable(10809));

        QVERIFY(test::spinUntil([&] {
            if (fixture.probes == 1)
                fixture.clock.advance(refusalRecheckDelay);
            return fixture.calls().size() == 7;
        }));
        QTEST(fixture.calls().last(), "firstChange");
        const QByteArray journal = fixture.journal();
        QVERIFY2(journal.startsWith(pacMode ? "{\"pac\":" : "{\"target\":"), journal);
        QFile(release).open(QIODevice::WriteOnly);
        test::runTask(done.wait());
        QCOMPARE(fixture.journal(), journal);
    }

    void refusalsChangeNothing_data()
    {
        QTest::addColumn<test::JsonCell>("before");
        QTest::addColumn<bool>("pacMode");
        QTest::addColumn<QString>("failure");

        const Json pac = {{"AutoConfigURL", sz("http://wpad.corp/proxy.pac")}};
        QTest::newRow("a configured script") << pac << false << pacConfigured;
        QTest::newRow("a configured script, PAC mode") << pac << true << pacConfigured;
        const auto enabledWith = [](const char *server) {
            return Json{{"ProxyEnable", dword(1)}, {"ProxyServer", sz(server)}};
        };
        QTest::newRow("a live loopback proxy") << enabledWith("127.0.0.1:7000") << false << inUse;
        QTest::newRow("a live proxy, PAC mode") << enabledWith("127.0.0.1:7000") << true << inUse;
        QTest::newRow("a remote proxy") << enabledWith("proxy.corp:8080") << false << inUse;
        QTest::newRow("an empty last entry") << enabledWith("127.0.0.1:7890;") << false << inUse;
        QTest::newRow("port 0") << enabledWith("127.0.0.1:0") << false << inUse;
        QTest::newRow("port 65536") << enabledWith("127.0.0.1:65536") << false << inUse;
        // Only the IPv6 loopback listens on 7001.
        QTest::newRow("localhost alive on one address") << enabledWith("localhost:7001") << false << inUse;
        QTest::newRow("a text enable flag")
            << Json{{"ProxyEnable", sz("yes")}, {"ProxyServer", sz("10.0.0.9:80")}} << false << inUse;
        QTest::newRow("credentials in a disabled proxy")
            << Json{{"ProxyEnable", dword(0)}, {"ProxyServer", sz("user:secret@10.0.0.2:3128")}} << false << sensitive;
        // reg.exe prints the Chinese host name as "??": writing that back
        // would lose it.
        QTest::newRow("characters reg.exe cannot print")
            << Json{{"ProxyEnable", dword(0)}, {"ProxyServer", sz("代理.corp:8080")}} << false << inexact;
        QTest::newRow("a proxy of another type")
            << Json{{"ProxyServer", Json{{"type", "REG_EXPAND_SZ"}, {"data", "10.0.0.2:3128"}}}} << false << inexact;
        QTest::newRow("an enable flag of another type")
            << Json{{"ProxyEnable", sz("0")}, {"ProxyServer", sz("10.0.0.2:3128")}} << false << inexact;
        // reg.exe prints text data as it is: a bypass list with line breaks
        // can print lines that look like values of their own.
        QTest::newRow("a ProxyServer line inside another value")
            << Json{{"ProxyOverride", sz("<local>\r\n    ProxyServer    REG_SZ    10.6.6.6:8080")}} << false << inexact;
        QTest::newRow("an AutoConfigURL line inside another value, PAC mode")
            << Json{{"ProxyOverride", sz("<local>\r\n    AutoConfigURL    REG_SZ    ")}} << true << inexact;
        QTest::newRow("a proxy whose data spans lines")
            << Json{{"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128\r\n10.0.0.3:3128")}} << false
            << inexact;
        QTest::newRow("a blank script address of another type")
            << Json{{"AutoConfigURL", Json{{"type", "REG_EXPAND_SZ"}, {"data", ""}}}} << true << inexact;
    }
    void refusalsChangeNothing()
    {
        const Json before = test::fetchJson("before");
        QFETCH(bool, pacMode);
        RegistryFixture fixture;
        fixture.live = {{false, 7000}, {true, 7000}, {true, 7001}};
        fixture.setValues(before);
        auto proxy = fixture.proxy();

        QTEST(fixture.failureOf(pacMode ? proxy->enablePac(10809) : proxy->enable(10809)), "failure");
        QCOMPARE(changes(fixture.calls()), QList<QStringList>());
        QCOMPARE(text(fixture.values()), text(before));
        QVERIFY(!QFile::exists(fixture.journalPath()));
        QVERIFY(!proxy->pacServer());
    }

    void checkAvailableRefusesOnlyALiveForeignProxy_data()
    {
        QTest::addColumn<test::JsonCell>("values");
        QTest::addColumn<QString>("failure");
        QTest::newRow("live") << Json{{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7000")}} << inUse;
        QTest::newRow("dead localhost") << Json{{"ProxyEnable", dword(1)}, {"ProxyServer", sz("localhost:7890")}}
                                        << "<no failure>";
        QTest::newRow("live but off") << Json{{"ProxyEnable", dword(0)}, {"ProxyServer", sz("127.0.0.1:7000")}}
                                      << "<no failure>";
        QTest::newRow("left to the preparation: a script") << Json{{"ProxyEnable", dword(1)},
                                                                   {"ProxyServer", sz("127.0.0.1:7000")},
                                                                   {"AutoConfigURL", sz("http://wpad/p.pac")}}
                                                           << "<no failure>";
    }
    void checkAvailableRefusesOnlyALiveForeignProxy()
    {
        const Json values = test::fetchJson("values");
        RegistryFixture fixture;
        fixture.live = {{false, 7000}};
        fixture.setValues(values);
        auto proxy = fixture.proxy();
        QTEST(fixture.failureOf(proxy->checkAvailable()), "failure");
        QCOMPARE(fixture.calls(), read(values));
    }

    void leftOverJournals_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<test::JsonCell>("values");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("journalKept");

        const Json ours = {{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7000")}};
        const QByteArray manual = "{\"target\":\"127.0.0.1:7000\",\"previous\":null,\"enabled\":null}";
        QTest::newRow("not JSON") << QByteArray("{\"target\":") << ours << "enable" << corrupt << true;
        QTest::newRow("not JSON, restore") << QByteArray("\xff\xfe") << ours << "restore" << corrupt << true;
        QTest::newRow("its port is still in use") << manual << ours << "enable" << portInUse << true;
        QTest::newRow("its port is still in use, recovery") << manual << ours << "recover" << portInUse << true;
        QTest::newRow("a script address with another path")
            << QByteArray("{\"pac\":\"http://127.0.0.1:9000/other.pac\",\"previous\":null}")
            << Json{{"AutoConfigURL", sz("http://127.0.0.1:9000/other.pac")}} << "restore" << pacJournalBroken << true;
        QTest::newRow("a script journal with a previous address")
            << QByteArray("{\"pac\":\"http://127.0.0.1:9000/quorvel.pac\",\"previous\":\"http://wpad/p.pac\"}")
            << Json::object() << "restore" << pacJournalBroken << true;
        QTest::newRow("an unknown enable flag")
            << QByteArray("{\"target\":\"127.0.0.1:7000\",\"previous\":null,\"enabled\":\"1\"}") << ours << "restore"
            << manualJournalBroken << true;
        QTest::newRow("a list") << QByteArray("[]") << ours << "restore" << manualJournalBroken << true;
        QTest::newRow("an owner without its start time")
            << QByteArray("{\"target\":\"127.0.0.1:7000\",\"previous\":null,\"enabled\":null,\"ownerPid\":4242}")
            << ours << "restore" << manualJournalBroken << true;
        QTest::newRow("an owner id of 0")
            << QByteArray("{\"pac\":\"http://127.0.0.1:9000/quorvel.pac\",\"previous\":null,\"ownerPid\":0,"
                          "\"ownerStarted\":5}")
            << Json{{"AutoConfigURL", sz("http://127.0.0.1:9000/quorvel.pac")}} << "restore" << pacJournalBroken
            << true;
        // Port 7890 is dead: the earlier run's switch is undone, then the
        // new one goes ahead.
        QTest::newRow("a dead run's switch")
            << QByteArray("{\"target\":\"127.0.0.1:7890\",\"previous\":\"10.0.0.2:3128\",\"enabled\":\"0x0\"}")
            << Json{{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7890")}} << "enable"
            << "<no failure>" << false;
    }
    void leftOverJournals()
    {
        QFETCH(QByteArray, journal);
        const Json values = test::fetchJson("values");
        QFETCH(QString, operation);
        QFETCH(bool, journalKept);
        RegistryFixture fixture;
        fixture.live = {{false, 7000}};
        fixture.setValues(values);
        fixture.setJournal(journal);
        auto proxy = fixture.proxy();

        const QString failure = fixture.failureOf(operation == "enable"        ? proxy->enable(10809)
                                                      : operation == "restore" ? proxy->restore()
                                                                               : proxy->recoverInactive());
        QTEST(failure, "failure");
        if (journalKept) {
            QCOMPARE(fixture.journal(), journal);
            QCOMPARE(changes(fixture.calls()), QList<QStringList>());
            QCOMPARE(text(fixture.values()), text(values));
        } else {
            QCOMPARE(text(fixture.values()["ProxyServer"]), text(sz("127.0.0.1:10809")));
            QCOMPARE(fixture.journal(),
                     QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":\"10.0.0.2:3128\",\"enabled\":\"0x0\","
                                "\"ownerPid\":4242,\"ownerStarted\":99}"));
        }
    }

    // A journal left by another client process. Whoever accepts on its port
    // now, the endpoint is that run's only while that process runs; a
    // journal from an older build, without an owner, or from this process
    // goes by whether anything accepts on the port.
    void aLeftOverJournalIsJudgedByItsOwner_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("portLive");
        QTest::addColumn<bool>("pacMode");
        QTest::addColumn<QString>("failure");

        QTest::newRow("ended, its port taken by another program") << "ended" << true << false << "<no failure>";
        QTest::newRow("ended, its script port taken") << "ended" << true << true << "<no failure>";
        QTest::newRow("its id now another process's, port taken") << "reused" << true << false << "<no failure>";
        QTest::newRow("still running") << "running" << true << false << portInUse;
        QTest::newRow("still running, its port closed") << "running" << false << false << portInUse;
        QTest::newRow("none, port taken") << "none" << true << false << portInUse;
        QTest::newRow("none, port closed") << "none" << false << false << "<no failure>";
        QTest::newRow("this process, port live") << "self" << true << false << portInUse;
        QTest::newRow("this process, port closed") << "self" << false << true << "<no failure>";
    }
    void aLeftOverJournalIsJudgedByItsOwner()
    {
        QFETCH(QString, owner);
        QFETCH(bool, portLive);
        QFETCH(bool, pacMode);
        RegistryFixture fixture;
        const platform::ProcessIdentity running = platform::currentProcessIdentity();
        std::optional<platform::ProcessIdentity> named;
        if (owner == "ended")
            named = platform::ProcessIdentity{endedProcess(), 12345};
        else if (owner == "reused")
            named = platform::ProcessIdentity{running.pid, running.started + 1};
        else if (owner == "running")
            named = running;
        else if (owner == "self")
            named = fixture.self;
        const Json before = pacMode ? Json{{"AutoConfigURL", sz("http://127.0.0.1:7000/quorvel.pac")}}
                                    : Json{{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7000")}};
        const Json restored =
            pacMode ? Json::object() : Json{{"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}};
        fixture.setValues(before);
        const ProxyJournal journal = pacMode
            ? ProxyJournal(PacJournal{"http://127.0.0.1:7000/quorvel.pac", {}, named})
            : ProxyJournal(ManualJournal{"127.0.0.1:7000", "10.0.0.2:3128", "0x0", named});
        fixture.setJournal(encodeProxyJournal(journal));
        if (portLive)
            fixture.live = {{false, 7000}};
        auto proxy = fixture.proxy();

        QFETCH(QString, failure);
        QCOMPARE(fixture.failureOf(proxy->recoverInactive()), failure);
        const bool recovered = failure == "<no failure>";
        QCOMPARE(text(fixture.values()), text(recovered ? restored : before));
        QCOMPARE(QFile::exists(fixture.journalPath()), !recovered);
    }

    // A field that ends in a line feed is not what this client wrote: the
    // journal is kept and nothing changes, even where the registry holds
    // the value without the line feed.
    void aJournalFieldEndingInALineFeedIsKept_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<test::JsonCell>("values");
        QTest::addColumn<QString>("failure");

        const Json manual = {{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7890")}};
        const Json script = {{"AutoConfigURL", sz("http://127.0.0.1:7890/quorvel.pac")}};
        QTest::newRow("the script address")
            << QByteArray("{\"pac\":\"http://127.0.0.1:7890/quorvel.pac\\n\",\"previous\":null}") << script
            << pacJournalBroken;
        QTest::newRow("the script address before it")
            << QByteArray("{\"pac\":\"http://127.0.0.1:7890/quorvel.pac\",\"previous\":\"\\n\"}") << script
            << pacJournalBroken;
        QTest::newRow("the target") << QByteArray(
            "{\"target\":\"127.0.0.1:7890\\n\",\"previous\":null,\"enabled\":null}")
                                    << manual << manualJournalBroken;
        QTest::newRow("the proxy before it")
            << QByteArray("{\"target\":\"127.0.0.1:7890\",\"previous\":\"10.0.0.2:3128\\n\",\"enabled\":\"0x0\"}")
            << manual << manualJournalBroken;
        QTest::newRow("the proxy before it, a carriage return")
            << QByteArray("{\"target\":\"127.0.0.1:7890\",\"previous\":\"10.0.0.2:3128\\r\",\"enabled\":\"0x0\"}")
            << manual << manualJournalBroken;
        QTest::newRow("the enable flag") << QByteArray(
            "{\"target\":\"127.0.0.1:7890\",\"previous\":null,\"enabled\":\"0x0\\n\"}")
                                         << manual << manualJournalBroken;
    }
    void aJournalFieldEndingInALineFeedIsKept()
    {
        QFETCH(QByteArray, journal);
        const Json values = test::fetchJson("values");
        RegistryFixture fixture;
        fixture.setValues(values);
        fixture.setJournal(journal);
        auto proxy = fixture.proxy();

        QTEST(fixture.failureOf(proxy->restore()), "failure");
        QCOMPARE(fixture.journal(), journal);
        QCOMPARE(changes(fixture.calls()), QList<QStringList>());
        QCOMPARE(text(fixture.values()), text(values));
    }

    // Something other than a journal this client wrote at the journal's
    // path: a FIFO must not hold the start waiting for a writer, and a huge
    // file is refused without being read whole. Either is left in place.
    void anUnusualJournalFileIsRefusedQuickly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::newRow("a FIFO, restore") << "fifo"
                                         << "restore" << journalUnreadable;
        QTest::newRow("a FIFO, recovery") << "fifo"
                                          << "recover" << journalUnreadable;
        QTest::newRow("a FIFO, switch") << "fifo"
                                        << "enable" << journalUnreadable;
        QTest::newRow("one byte past the limit") << "oversize"
                                                 << "restore" << corrupt;
        QTest::newRow("at the limit") << "limit"
                                      << "restore"
                                      << "<no failure>";
    }
    void anUnusualJournalFileIsRefusedQuickly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, operation);
        RegistryFixture fixture;
        const Json ours = {{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7890")}};
        fixture.setValues(ours);
        const QByteArray journal = "{\"target\":\"127.0.0.1:7890\",\"previous\":null,\"enabled\":null}";
        if (kind == "fifo") {
#ifdef Q_OS_WIN
            QSKIP("Windows has no FIFO in a folder");
#else
            QDir().mkpath(fixture.storageDirectory());
            QCOMPARE(::mkfifo(QFile::encodeName(fixture.journalPath()).constData(), 0600), 0);
#endif
        } else {
            const qsizetype size = qsizetype(proxyJournalLimit) + (kind == "oversize" ? 1 : 0);
            fixture.setJournal(journal + QByteArray(size - journal.size(), ' '));
        }
        auto proxy = fixture.proxy();

        QElapsedTimer timer;
        timer.start();
        QTEST(fixture.failureOf(operation == "enable"        ? proxy->enable(10809)
                                    : operation == "restore" ? proxy->restore()
                                                             : proxy->recoverInactive()),
              "failure");
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        const bool restored = kind == "limit";
        QCOMPARE(QFileInfo::exists(fixture.journalPath()), !restored);
        QCOMPARE(text(fixture.values()), text(restored ? Json::object() : ours));
    }

    void aSlowRegExeFailsAtTwoSecondsOfVirtualTime_data()
    {
        QTest::addColumn<test::JsonCell>("fault");
        QTest::newRow("three seconds late") << Json{{"delayMs", 3000}};
        QTest::newRow("never answers") << Json{{"hang", true}};
    }
    void aSlowRegExeFailsAtTwoSecondsOfVirtualTime()
    {
        const Json fault = test::fetchJson("fault");
        RegistryFixture fixture;
        fixture.setFaults({{"1", fault}});
        auto proxy = fixture.proxy();
        Completion<QString> failure;
        test::startTask([](WindowsProxy &p, Completion<QString> out) -> QCoro::Task<void> {
            try {
                co_await p.hasEnabledProxy();
                out.resolve(QStringLiteral("<no failure>"));
            } catch (const CoreFailure &caught) {
                out.resolve(caught.message);
            }
        }(*proxy, failure));
        QVERIFY(test::spinUntil([&] { return fixture.calls().size() == 1; }));
        fixture.clock.advance(1999ms);
        test::runEventsFor(100ms);
        QVERIFY(!failure.isSettled());
        fixture.clock.advance(1ms);
        QCOMPARE(test::runTask(failure.wait(), 2500ms), timedOut);
    }

    void aChangeMeanwhileStopsTheSwitch()
    {
        RegistryFixture fixture;
        const Json dead = {{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7890")}};
        const Json moved = {{"ProxyEnable", dword(1)}, {"ProxyServer", sz("127.0.0.1:7891")}};
        fixture.setValues(dead);
        // Another program sets its proxy between the two reads (three calls each).
        fixture.setFaults({{"4", {{"store", {{"values", moved}}}}}});
        auto proxy = fixture.proxy();
        QCOMPARE(fixture.failureOf(proxy->enable(10809)), changed);
        QCOMPARE(text(fixture.values()), text(moved));
        QCOMPARE(changes(fixture.calls()), QList<QStringList>());
        QVERIFY(!QFile::exists(fixture.journalPath()));
    }

    void aFailedSwitchIsUndoneBeforeItsFailureIsPassedOn()
    {
        RegistryFixture fixture;
        // Call 1 is the query and call 2 writes ProxyServer, so the failure leaves the switch half
        // done.
        fixture.setFaults({{"3", {{"exit", 1}}}}); // the write of ProxyEnable
        auto proxy = fixture.proxy();
        QCOMPARE(fixture.failureOf(proxy->enable(10809)), unwritable);
        QCOMPARE(fixture.calls().mid(1, 2),
                 (QList<QStringList>{add("ProxyServer", "127.0.0.1:10809"), add("ProxyEnable", "1")}));
        // ProxyServer did not exist before, so undoing means deleting it. The caller sees the
        // failure only after this, with the values and the journal already cleaned up.
        QCOMPARE(changes(fixture.calls()).last(), del("ProxyServer"));
        QCOMPARE(text(fixture.values()), text(Json::object()));
        QVERIFY(!QFile::exists(fixture.journalPath()));
    }

    void restoreLeavesTheUsersChangeAlone()
    {
        RegistryFixture fixture;
        auto proxy = fixture.proxy();
        fixture.drive(proxy->enable(10809));
        const Json edited = {{"ProxyEnable", dword(1)}, {"ProxyServer", sz("10.1.1.1:80")}};
        fixture.setValues(edited);
        // Only the calls after this point belong to the restore; the earlier ones include the
        // writes of the switch.
        const int calls = fixture.calls().size();
        const int notified = platform::winInetNotificationCount();

        fixture.drive(proxy->restore());
        QCOMPARE(text(fixture.values()), text(edited));
        QCOMPARE(changes(fixture.calls().mid(calls)), QList<QStringList>());
        // The journal goes even though nothing was restored, so a later start does not try to undo
        // a switch that has been replaced.
        QVERIFY(!QFile::exists(fixture.journalPath()));
        QCOMPARE(platform::winInetNotificationCount(), notified);
    }

    void pacModeServesTheScriptUntilRestored()
    {
        RegistryFixture fixture;
        auto proxy = fixture.proxy();
        const int notified = platform::winInetNotificationCount();
        fixture.drive(proxy->enablePac(10809));
        QVERIFY(proxy->pacServer());
        const QString address = proxy->pacServer()->scriptAddress();
        QVERIFY(QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+/quorvel\\.pac$").match(address).hasMatch());
        QCOMPARE(fixture.calls(), (QList<QStringList>{query(), add("AutoConfigURL", address)}));
        QCOMPARE(fixture.journal(),
                 ("{\"pac\":\"" + address + "\",\"previous\":null,\"ownerPid\":4242,\"ownerStarted\":99}").toUtf8());
        QCOMPARE(platform::winInetNotificationCount(), notified + 1);

        const QByteArray body = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:10809\"; }";
        QCOMPARE(exchange(portOf(address), "GET /quorvel.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                 "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nCache-Control: no-store\r\n"
                 "Content-Length: "
                     + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);

        fixture.drive(proxy->restore());
        QVERIFY(!proxy->pacServer());
        QCOMPARE(text(fixture.values()), text(Json::object()));
        QCOMPARE(changes(fixture.calls()).last(), del("AutoConfigURL"));
        QCOMPARE(platform::winInetNotificationCount(), notified + 2);
        QCOMPARE(exchange(portOf(address), "GET /quorvel.pac HTTP/1.1\r\n\r\n"), QByteArray("<no connection>"));
    }

    // A connection that has not sent its request within a second of the
    // manual clock is dropped.
    void anIdleConnectionIsDroppedAfterOneSecond()
    {
        ManualClock clock;
        PacServer server(clock, 10809);
        IdleConnections idle;
        idle.open(portOf(server.scriptAddress()), 1);
        QCOMPARE(idle.closed({false}), QList<bool>{false});
        clock.advance(999ms);
        QCOMPARE(idle.closed({false}), QList<bool>{false});
        clock.advance(1ms);
        QCOMPARE(idle.closed({true}), QList<bool>{true});
    }

    // At most eight connections are held; a ninth pushes out the oldest.
    void aNinthConnectionPushesOutTheOldest()
    {
        ManualClock clock;
        PacServer server(clock, 10809);
        IdleConnections idle;
        const quint16 port = portOf(server.scriptAddress());
        idle.open(port, pacConnectionLimit);
        QList<bool> expected(pacConnectionLimit, false);
        QCOMPARE(idle.closed(expected), expected);
        idle.open(port, 1);
        expected.first() = true;
        expected << false;
        QCOMPARE(idle.closed(expected), expected);
        QCOMPARE(exchange(port, "GET /quorvel.pac HTTP/1.1\r\n\r\n").left(15), QByteArray("HTTP/1.1 200 OK"));
    }

    // Thousands of idle connections from another local program, with this
    // process allowed only a few dozen more descriptors: the script is still
    // served, and the restore still runs.
    void idleConnectionsStopNeitherTheScriptNorTheRestore()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no descriptor limit for a process to narrow, nor fork");
#else
        RegistryFixture fixture;
        auto proxy = fixture.proxy();
        fixture.drive(proxy->enablePac(10809));
        const quint16 port = portOf(proxy->pacServer()->scriptAddress());
        const pid_t child = holdConnectionsInChild(port, 3000);
        rlimit before{};
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit narrowed = before;
        narrowed.rlim_cur = rlim_t(openDescriptors() + 40);
        ::setrlimit(RLIMIT_NOFILE, &narrowed);

        test::runEventsFor(500ms); // the burst reaches the server
        const QByteArray answer = exchange(port, "GET /quorvel.pac HTTP/1.1\r\n\r\n");
        const QString failure = fixture.failureOf(proxy->restore());
        ::setrlimit(RLIMIT_NOFILE, &before);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        QCOMPARE(answer.left(15), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(failure, QStringLiteral("<no failure>"));
        QCOMPARE(text(fixture.values()), text(Json::object()));
        QVERIFY(!QFile::exists(fixture.journalPath()));
#endif
    }

    // Method and path must match exactly, including case, and all else gets the same empty 404, so
    // even HEAD on the right path is turned down.
    void theScriptServerAnswersNothingElse_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("another path") << QByteArray("GET /proxy.pac HTTP/1.1\r\n\r\n");
        QTest::newRow("a longer path") << QByteArray("GET /quorvel.pac/x HTTP/1.1\r\n\r\n");
        QTest::newRow("HEAD") << QByteArray("HEAD /quorvel.pac HTTP/1.1\r\n\r\n");
        QTest::newRow("POST") << QByteArray("POST /quorvel.pac HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("lower-case get") << QByteArray("get /quorvel.pac HTTP/1.1\r\n\r\n");
        // The head never reaches its blank line. The server has to answer after a bounded number
        // of bytes instead of collecting more.
        QTest::newRow("an endless head") << QByteArray("GET /quorvel.pac HTTP/1.1\r\nX: ") + QByteArray(9000, 'a');
    }
    void theScriptServerAnswersNothingElse()
    {
        QFETCH(QByteArray, request);
        // The clock is never advanced, so a time limit counted on it cannot be what produces the
        // answer to the endless head. It is declared first because the server uses it and must go
        // before it.
        ManualClock clock;
        PacServer server(clock, 10809);
        QCOMPARE(exchange(portOf(server.scriptAddress()), request),
                 QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "test_system_proxy.moc"
