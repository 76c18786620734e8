// The Windows proxy writer against the reg.exe stand-in: the argument lists it
// runs, the journal it writes before any change, what it refuses with nothing
// changed, left-over and damaged journals, reg.exe time limits on the manual
// clock, the script server, and the WinINet notifications it sends.

#include <core/system_proxy/system_proxy.h>
#include <model/core_failure.h>
#include <platform/wininet_notification.h>

#include <registry_fixture.h>
#include <run_task.h>

#include <QTcpSocket>
#include <QTest>

using namespace tavrin;
using namespace std::chrono_literals;
using test::dword;
using test::RegistryFixture;
using test::sz;
using test::text;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)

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

QStringList query()
{
    return {"query", key};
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
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        refused = error == QAbstractSocket::ConnectionRefusedError;
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    test::spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    return refused ? QByteArray("<no connection>") : response;
}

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
        QTest::addColumn<Json>("before");
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<Json>("restored");

        QTest::newRow("nothing set")
            << Json::object()
            << QList<QStringList>{query(), add("ProxyServer", "127.0.0.1:10809"), add("ProxyEnable", "1")}
            << QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":null,\"enabled\":null}") << Json::object();
        const Json disabled = {{"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}};
        QTest::newRow("a disabled proxy of another program")
            << disabled << QList<QStringList>{query(), add("ProxyServer", "127.0.0.1:10809"), add("ProxyEnable", "1")}
            << QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":\"10.0.0.2:3128\",\"enabled\":\"0x0\"}")
            << disabled;
        // Nothing listens on 7890: the proxy is switched off for good, and
        // its text comes back.
        QTest::newRow("a dead per-protocol proxy")
            << Json{{"ProxyEnable", dword(1)}, {"ProxyServer", sz("http=127.0.0.1:7890;https=127.0.0.1:7890")}}
            << QList<QStringList>{query(), query(), add("ProxyServer", "127.0.0.1:10809"), add("ProxyEnable", "1")}
            << QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":\"http=127.0.0.1:7890;https=127.0.0.1:7890\","
                          "\"enabled\":\"0x0\"}")
            << Json{{"ProxyEnable", dword(0)}, {"ProxyServer", sz("http=127.0.0.1:7890;https=127.0.0.1:7890")}};
    }
    void aSwitchIsJournalledThenWrittenAndRestored()
    {
        QFETCH(Json, before);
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
        QFETCH(Json, restored);
        QCOMPARE(text(fixture.values()), text(restored));
        QVERIFY(!QFile::exists(fixture.journalPath()));
        QCOMPARE(platform::winInetNotificationCount(), notified + 2);
    }

    // The first change is held back until the test lets it go; by then the
    // journal must be on disk.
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
        fixture.setFaults({{"3", {{"waitFor", release.toStdString()}}}});
        auto proxy = fixture.proxy();
        const Completion<void> done = test::startTask(pacMode ? proxy->enablePac(10809) : proxy->enable(10809));

        QVERIFY(test::spinUntil([&] {
            if (fixture.probes == 1)
                fixture.clock.advance(refusalRecheckDelay);
            return fixture.calls().size() == 3;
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
        QTest::addColumn<Json>("before");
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
        QTest::newRow("a blank script address of another type")
            << Json{{"AutoConfigURL", Json{{"type", "REG_EXPAND_SZ"}, {"data", ""}}}} << true << inexact;
    }
    void refusalsChangeNothing()
    {
        QFETCH(Json, before);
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
        QTest::addColumn<Json>("values");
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
        QFETCH(Json, values);
        RegistryFixture fixture;
        fixture.live = {{false, 7000}};
        fixture.setValues(values);
        auto proxy = fixture.proxy();
        QTEST(fixture.failureOf(proxy->checkAvailable()), "failure");
        QCOMPARE(fixture.calls(), QList<QStringList>{query()});
    }

    void leftOverJournals_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<Json>("values");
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
        QFETCH(Json, values);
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
                     QByteArray("{\"target\":\"127.0.0.1:10809\",\"previous\":\"10.0.0.2:3128\",\"enabled\":\"0x0\"}"));
        }
    }

    void aSlowRegExeFailsAtTwoSecondsOfVirtualTime_data()
    {
        QTest::addColumn<Json>("fault");
        QTest::newRow("three seconds late") << Json{{"delayMs", 3000}};
        QTest::newRow("never answers") << Json{{"hang", true}};
    }
    void aSlowRegExeFailsAtTwoSecondsOfVirtualTime()
    {
        QFETCH(Json, fault);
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
        // Another program sets its proxy between the two reads.
        fixture.setFaults({{"2", {{"store", {{"values", moved}}}}}});
        auto proxy = fixture.proxy();
        QCOMPARE(fixture.failureOf(proxy->enable(10809)), changed);
        QCOMPARE(text(fixture.values()), text(moved));
        QCOMPARE(changes(fixture.calls()), QList<QStringList>());
        QVERIFY(!QFile::exists(fixture.journalPath()));
    }

    void aFailedSwitchIsUndoneBeforeItsFailureIsPassedOn()
    {
        RegistryFixture fixture;
        fixture.setFaults({{"3", {{"exit", 1}}}}); // the write of ProxyEnable
        auto proxy = fixture.proxy();
        QCOMPARE(fixture.failureOf(proxy->enable(10809)), unwritable);
        QCOMPARE(fixture.calls().mid(1, 2),
                 (QList<QStringList>{add("ProxyServer", "127.0.0.1:10809"), add("ProxyEnable", "1")}));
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
        const int calls = fixture.calls().size();
        const int notified = platform::winInetNotificationCount();

        fixture.drive(proxy->restore());
        QCOMPARE(text(fixture.values()), text(edited));
        QCOMPARE(changes(fixture.calls().mid(calls)), QList<QStringList>());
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
        QCOMPARE(fixture.journal(), ("{\"pac\":\"" + address + "\",\"previous\":null}").toUtf8());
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

    void theScriptServerAnswersNothingElse_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("another path") << QByteArray("GET /proxy.pac HTTP/1.1\r\n\r\n");
        QTest::newRow("a longer path") << QByteArray("GET /quorvel.pac/x HTTP/1.1\r\n\r\n");
        QTest::newRow("HEAD") << QByteArray("HEAD /quorvel.pac HTTP/1.1\r\n\r\n");
        QTest::newRow("POST") << QByteArray("POST /quorvel.pac HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("lower-case get") << QByteArray("get /quorvel.pac HTTP/1.1\r\n\r\n");
        QTest::newRow("an endless head") << QByteArray("GET /quorvel.pac HTTP/1.1\r\nX: ") + QByteArray(9000, 'a');
    }
    void theScriptServerAnswersNothingElse()
    {
        QFETCH(QByteArray, request);
        ManualClock clock;
        PacServer server(clock, 10809);
        QCOMPARE(exchange(portOf(server.scriptAddress()), request),
                 QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "test_system_proxy.moc"
