// Physical interface resolution: the direct route answer (filled by the
// test), the PowerShell fallback (a stand-in program in the system directory
// the test names) and their time limits on a manual clock.

#include <core/network/physical_route.h>
#include <core/network/route_query_script.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>
#include <platform/adapter_settings.h>
#include <platform/system_tools.h>
#include <support/detached.h>
#include <support/native_call_pool.h>
#include <support/worker.h>

#include <powershell_folder.h>
#include <process_control.h>
#include <run_task.h>
#include <windows_path.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>

using namespace tavrin;
using namespace std::chrono_literals;
using platform::RouteAnswer;
using platform::RouteInterface;
using tavrin::test::PowerShellRecord;

// Runs resolvePhysicalInterface against scripted answers and checks the adapter or the exact
// failure text, and whether PowerShell was started. Most route tests fill a RouteFixture first and
// then call context(), because the direct answer is copied at that moment. A direct answer is
// final unless it names our own running TUN; that case, an empty answer and a hung lookup lead to
// PowerShell. The hang tests start the task without waiting and then move the manual clock by
// hand. The last tests cover the separate pool for native calls and how tool paths are built.
Q_DECLARE_METATYPE(std::optional<RouteAnswer>)
Q_DECLARE_METATYPE(std::optional<OwnedTun>)

namespace {

// These texts are compared whole, so a reworded failure message in the resolver has to be changed
// here too.
const QString numericOnly = QStringLiteral("桌面直连当前仅支持已签名的数值 IP 端点");
const QString noRoute = QStringLiteral("Windows 没有到节点地址的本机路由，请检查当前网络");
const QString notPhysical = QStringLiteral("无法确认节点走本机物理网络，未借用其他 VPN 或代理连接");
const QString timedOut = QStringLiteral("Windows 网卡路由查询超时，请检查本机网络后重试");
const QString invalidAnswer = QStringLiteral("Windows 网卡路由返回无效，请检查本机网络后重试");

const std::string ethernetGuid = "{4d36e972-e325-11ce-bfc1-08002be10318}";
const QString tunName = QStringLiteral("tavrin-tun-0123456789ab");

// The GUID is the same in every answer, so test rows differ only in name, hardware flag and up
// state.
std::optional<RouteAnswer> through(const std::u16string &name, bool hardware, bool up = true)
{
    return RouteAnswer::through(RouteInterface::create(ethernetGuid, name, hardware, up));
}

// A Windows directory holding the PowerShell stand-in, and a direct lookup
// whose answer (or hang) the test sets.
class RouteFixture {
public:
    // A hung lookup blocks a real thread, which would never end without a permit. The 1000 permits
    // are far more than one fixture's lookups need.
    ~RouteFixture() { m_release->release(1000); } // lets hung lookups end

    ManualClock clock;
    // Left empty, the direct lookup yields nothing and PowerShell has to decide. Set this and
    // directHangs before calling context(), which copies both.
    std::optional<RouteAnswer> directAnswer;
    bool directHangs = false;

    void answerPowerShell(const QByteArray &answer) { m_powerShell.answer(answer); }

    // The clock is passed by address, so the fixture must outlive the resolution. The lookup owns
    // copies of everything else it uses and may still be running when the fixture is gone.
    PhysicalRouteContext context()
    {
        auto lookup = [answer = directAnswer, hangs = directHangs, release = m_release,
                       lookups = m_lookups](const std::vector<std::uint8_t> &) {
            // Counted before the possible hang, so a test can wait for lookups() to reach 1 and
            // know that the lookup has been entered.
            ++*lookups;
            if (hangs)
                release->acquire();
            return answer;
        };
        return PhysicalRouteContext{&clock, lookup, m_powerShell.tools()};
    }

    int lookups() const { return *m_lookups; }
    bool powerShellStarted() const { return m_powerShell.started(); }
    PowerShellRecord record() const { return m_powerShell.record(); }

private:
    test::PowerShellFolder m_powerShell;
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
    // Atomic because a lookup can run while the test thread reads the count, and shared so that a
    // late lookup still writes to live memory.
    std::shared_ptr<std::atomic<int>> m_lookups = std::make_shared<std::atomic<int>>(0);
};

// Builds a new context on each call, so it uses the fixture's settings as they are now. Without a
// third argument no TUN of ours is running.
QString failureOf(RouteFixture &fixture, const QString &host, std::optional<OwnedTun> ownedTun = std::nullopt)
{
    return test::failureOf<CoreFailure>(resolvePhysicalInterface(fixture.context(), host, std::move(ownedTun)));
}

// Both create results are dereferenced unchecked, so tunName and ethernetGuid must stay values
// that create accepts.
OwnedTun ownedTun()
{
    return *OwnedTun::create(tunName, *PhysicalInterface::create("Ethernet", QString::fromStdString(ethernetGuid)));
}

} // namespace

// QTest runs each private slot as a test; a slot ending in _data only supplies rows to the slot of
// the same name.
class TestPhysicalRoute : public QObject {
    Q_OBJECT

private slots:
    void hostNamesFailBeforeAnyLookup_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("host name") << "node.example.com";
        QTest::newRow("short IPv4 form") << "1.2.3";
        // Brackets belong to the URL form of an IPv6 address; the bare 2001:db8::7 is accepted in
        // later tests.
        QTest::newRow("bracketed IPv6") << "[2001:db8::7]";
        QTest::newRow("empty") << "";
    }
    void hostNamesFailBeforeAnyLookup()
    {
        QFETCH(QString, host);
        RouteFixture fixture;
        QCOMPARE(failureOf(fixture, host), numericOnly);
        QCOMPARE(fixture.lookups(), 0);
        QVERIFY(!fixture.powerShellStarted());
    }

    void directAnswersDecideWithoutPowerShell_data()
    {
        QTest::addColumn<std::optional<RouteAnswer>>("direct");
        QTest::addColumn<std::optional<OwnedTun>>("tun");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no route") << std::optional(RouteAnswer::withoutRoute()) << std::optional<OwnedTun>() << noRoute;
        QTest::newRow("no route with a TUN up")
            << std::optional(RouteAnswer::withoutRoute()) << std::optional(ownedTun()) << noRoute;
        QTest::newRow("another VPN's adapter")
            << through(u"OtherVPN Tunnel", false) << std::optional<OwnedTun>() << notPhysical;
        // Being hardware is not enough: the up flag is the only difference from an acceptable
        // adapter.
        QTest::newRow("a hardware adapter that is down")
            << through(u"Ethernet", true, false) << std::optional<OwnedTun>() << notPhysical;
        // One character over the limit on an adapter that is hardware and up, so the length alone
        // causes the refusal.
        QTest::newRow("a name longer than the inspection takes")
            << through(std::u16string(tavrin::platform::longestAdapterName + 1, u'n'), true)
            << std::optional<OwnedTun>() << notPhysical;
        QTest::newRow("a name with a line break")
            << through(u"Ether\nnet", true) << std::optional<OwnedTun>() << notPhysical;
        // Shares the tavrin-tun- prefix with our TUN and differs only in the suffix, so a match on
        // the prefix alone would fail this row.
        QTest::newRow("a TUN that is not ours")
            << through(u"tavrin-tun-ffffffffffff", false) << std::optional(ownedTun()) << notPhysical;
        // The right name without an owned TUN passed in must not trigger the PowerShell query.
        QTest::newRow("our TUN name but no TUN running")
            << through(tunName.toStdU16String(), false) << std::optional<OwnedTun>() << notPhysical;
    }
    void directAnswersDecideWithoutPowerShell()
    {
        QFETCH(std::optional<RouteAnswer>, direct);
        QFETCH(std::optional<OwnedTun>, tun);
        RouteFixture fixture;
        fixture.directAnswer = direct;
        QFETCH(QString, failure);
        QCOMPARE(failureOf(fixture, "198.51.100.7", tun), failure);
        QVERIFY(!fixture.powerShellStarted());
    }

    void aPhysicalAdapterIsTakenDirectly()
    {
        RouteFixture fixture;
        // A name outside ASCII checks that the UTF-16 text reaches the result unchanged.
        fixture.directAnswer = through(u"以太网 2", true);
        const auto physical = test::runTask(resolvePhysicalInterface(fixture.context(), "2001:db8::7"));
        QCOMPARE(physical.name(), QStringLiteral("以太网 2"));
        QCOMPARE(physical.guid(), QString::fromStdString(ethernetGuid));
        QVERIFY(!fixture.powerShellStarted());
    }

    void ourTunLeadsToThePhysicalAdapterThroughPowerShell()
    {
        RouteFixture fixture;
        // The same answer is refused when no TUN is passed; ownedTun() below is what turns it into
        // a PowerShell query.
        fixture.directAnswer = through(tunName.toStdU16String(), false);
        fixture.answerPowerShell(
            "exit 0\n{\"Name\":\"Ethernet\",\"Guid\":\"{4D36E972-E325-11CE-BFC1-08002BE10318}\"}\r\n");
        const auto physical = test::runTask(resolvePhysicalInterface(fixture.context(), "2001:db8::7", ownedTun()));
        QCOMPARE(physical.name(), QStringLiteral("Ethernet"));
        // The GUID comes back in the upper case PowerShell printed, although the owned TUN carries
        // the same GUID in lower case.
        QCOMPARE(physical.guid(), QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE10318}"));

        const PowerShellRecord record = fixture.record();
        // The script is the same text for every endpoint. Address and adapter names travel in
        // environment variables, so they never become part of the command.
        QCOMPARE(record.arguments,
                 (QStringList{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", routeQueryScript()}));
        QCOMPARE(record.environment.value("VPN_ROUTE_ENDPOINT"), QStringLiteral("2001:db8::7"));
        QCOMPARE(record.environment.value("VPN_ROUTE_OWNED_TUN"), tunName);
        QCOMPARE(record.environment.value("VPN_ROUTE_PHYSICAL_NAME"), QStringLiteral("Ethernet"));
        QCOMPARE(record.environment.value("VPN_ROUTE_PHYSICAL_GUID"), QString::fromStdString(ethernetGuid));
        QVERIFY2(record.environment.contains("PATH"), "the client's own environment was not passed on");
    }

    void withoutATunTheRouteVariablesAreEmpty()
    {
        RouteFixture fixture;
        // This GUID has no braces, and the resolver must accept that form as well.
        fixture.answerPowerShell("exit 0\n{\"Name\":\"Ethernet\",\"Guid\":\"4d36e972-e325-11ce-bfc1-08002be10318\"}");
        test::runTask(resolvePhysicalInterface(fixture.context(), "192.0.2.10"));
        const PowerShellRecord record = fixture.record();
        QCOMPARE(record.environment.value("VPN_ROUTE_ENDPOINT"), QStringLiteral("192.0.2.10"));
        for (const char *name : {"VPN_ROUTE_OWNED_TUN", "VPN_ROUTE_PHYSICAL_NAME", "VPN_ROUTE_PHYSICAL_GUID"}) {
            // Both checks are needed: value() also returns an empty string for a variable that is
            // not set at all.
            QVERIFY2(record.environment.contains(name), name);
            QVERIFY2(record.environment.value(name).isEmpty(), name);
        }
    }

    // The direct lookup gave nothing, so PowerShell alone decides.
    void powerShellAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure"); // empty: "Ethernet" is the result
        const QByteArray good = "{\"Name\":\"Ethernet\",\"Guid\":\"{4d36e972-e325-11ce-bfc1-08002be10318}\"}";
        QTest::newRow("an adapter") << "exit 0\n" + good + "\r\n" << QString();
        QTest::newRow("no acceptable route") << QByteArray("exit 7\n") << notPhysical;
        // The output alone would be a valid adapter, so this shows that a non-zero exit code
        // overrides it.
        QTest::newRow("another exit code with output") << "exit 1\n" + good << notPhysical;
        // Output that cannot be parsed gives invalidAnswer, while the later rows that parse but
        // hold unusable content give notPhysical.
        QTest::newRow("not JSON") << QByteArray("exit 0\nWARNING: something\n") << invalidAnswer;
        QTest::newRow("no output") << QByteArray("exit 0\n") << invalidAnswer;
        // The byte 0xff never occurs in valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("exit 0\n{\"Name\":\"Eth\xff\",\"Guid\":\"x\"}") << invalidAnswer;
        QTest::newRow("a list") << "exit 0\n[" + good + "]" << notPhysical;
        QTest::newRow("a bad GUID") << QByteArray("exit 0\n{\"Name\":\"Ethernet\",\"Guid\":\"{not-a-guid}\"}")
                                    << notPhysical;
        // The doubled backslash puts a JSON escape into the answer, so the line break is inside
        // the decoded GUID. A pattern ending in a plain dollar sign could let it through.
        QTest::newRow("a GUID with a trailing line break")
            << QByteArray("exit 0\n{\"Name\":\"Ethernet\",\"Guid\":\"4d36e972-e325-11ce-bfc1-08002be10318\\n\"}")
            << notPhysical;
        QTest::newRow("a name longer than the inspection takes")
            << "exit 0\n{\"Name\":\"" + QByteArray(qsizetype(tavrin::platform::longestAdapterName + 1), 'n')
                + "\",\"Guid\":\"{4d36e972-e325-11ce-bfc1-08002be10318}\"}"
            << notPhysical;
        QTest::newRow("a name with a line break")
            << QByteArray("exit 0\n{\"Name\":\"Ether\\nnet\",\"Guid\":\"{4d36e972-e325-11ce-bfc1-08002be10318}\"}")
            << notPhysical;
        // The number must be refused and not converted to the text "7".
        QTest::newRow("a name that is a number")
            << QByteArray("exit 0\n{\"Name\":7,\"Guid\":\"{4d36e972-e325-11ce-bfc1-08002be10318}\"}") << notPhysical;
        QTest::newRow("no name") << QByteArray("exit 0\n{\"Guid\":\"{4d36e972-e325-11ce-bfc1-08002be10318}\"}")
                                 << notPhysical;
    }
    void powerShellAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        RouteFixture fixture;
        fixture.answerPowerShell(answer);
        // An empty failure column marks the row that must succeed.
        if (failure.isEmpty())
            QCOMPARE(test::runTask(resolvePhysicalInterface(fixture.context(), "198.51.100.7")).name(),
                     QStringLiteral("Ethernet"));
        else
            QCOMPARE(failureOf(fixture, "198.51.100.7"), failure);
        QVERIFY(fixture.powerShellStarted());
    }

    void aHungDirectLookupHandsOverAtTwoSeconds()
    {
        RouteFixture fixture;
        fixture.directHangs = true;
        fixture.answerPowerShell("exit 0\n{\"Name\":\"Ethernet\",\"Guid\":\"{4d36e972-e325-11ce-bfc1-08002be10318}\"}");
        const Completion<PhysicalInterface> done =
            test::startTask(resolvePhysicalInterface(fixture.context(), "198.51.100.7"));
        // Time may move only once the lookup is really blocked, otherwise the test would not
        // exercise a hang.
        QVERIFY(test::spinUntil([&] { return fixture.lookups() == 1; }));
        fixture.clock.advance(1900ms);
        QVERIFY(!done.isSettled());
        QVERIFY(!fixture.powerShellStarted());
        // 1900 ms plus 100 ms reaches the limit of 2000 ms exactly; at 1900 ms PowerShell must not
        // have started yet.
        fixture.clock.advance(100ms);
        QVERIFY(test::spinUntil([&] { return done.isSettled(); }));
        QCOMPARE(test::runTask(done.wait()).name(), QStringLiteral("Ethernet"));
        qInfo("direct lookup handed over to PowerShell at %lld ms of virtual time",
              static_cast<long long>(fixture.clock.elapsed().count()));
    }

    void aHungPowerShellIsKilledAtNineSeconds()
    {
        RouteFixture fixture;
        fixture.answerPowerShell("hang\n");
        const Completion<PhysicalInterface> done =
            test::startTask(resolvePhysicalInterface(fixture.context(), "198.51.100.7"));
        QVERIFY(test::spinUntil([&] { return fixture.powerShellStarted(); }));
        // No virtual time has passed before this, so 8999 ms stops one short of the limit and the
        // next step lands on 9000 ms.
        fixture.clock.advance(8999ms);
        QVERIFY(!done.isSettled());
        fixture.clock.advance(1ms);
        QCOMPARE(test::failureOf<CoreFailure>(done.wait()), timedOut);
        const qint64 pid = fixture.record().pid;
        // Without a real process id the check that the process is gone would prove nothing.
        QVERIFY(pid > 0);
        QVERIFY2(test::processGone(pid), "the killed PowerShell was not reaped");
    }

    void hungNativeCallsDoNotDelayOtherWorkers()
    {
        // Shared with each blocked call, since those calls may still be finishing after this test
        // has returned.
        const auto release = std::make_shared<QSemaphore>();
        for (int call = 0; call < 20; ++call)
            runDetached(onWorker(nativeCallPool(), [release] { release->acquire(); }), [](std::exception_ptr) {});
        QElapsedTimer timer;
        timer.start();
        // Runs outside nativeCallPool(). If it had to queue behind the 20 blocked calls, it would
        // not finish, as they are released only afterwards.
        test::runTask(onWorker([] {}));
        const qint64 delay = timer.elapsed();
        // Released before the check, because a failing QVERIFY returns at once and would leave 20
        // threads blocked.
        release->release(20);
        qInfo("an unrelated worker task ran %lld ms after 20 hung native calls", static_cast<long long>(delay));
        QVERIFY(delay <= 50);
    }

    void pathsBelowTheSystemDirectoryUseThisSystemsSeparator_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("path"); // with "/" for this system's separator
        QTest::newRow("nested") << "/srv/windows/System32" << QStringList{"WindowsPowerShell", "v1.0", "powershell.exe"}
                                << "/srv/windows/System32/WindowsPowerShell/v1.0/powershell.exe";
        QTest::newRow("a trailing separator")
            << "/srv/windows/System32/" << QStringList{"reg.exe"} << "/srv/windows/System32/reg.exe";
        // An empty directory must give an empty path. A bare reg.exe could be searched for
        // elsewhere, and /reg.exe would point at the root.
        QTest::newRow("no directory") << "" << QStringList{"reg.exe"} << "";
    }
    void pathsBelowTheSystemDirectoryUseThisSystemsSeparator()
    {
        QFETCH(QString, directory);
        QFETCH(QStringList, parts);
        QFETCH(QString, path);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((platform::SystemTools{directory, {}}.below(parts)), QDir::toNativeSeparators(path));
    }

    // The product's tools come from the system, never from where SystemRoot
    // points, which any process of the user may have set for the client.
    void onlyThePosixStandInFindsToolsThroughSystemRoot()
    {
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment environment = system;
        environment.insert("SystemRoot", "/srv/windows");
        const platform::SystemTools tools = platform::SystemTools::system(environment);
        QCOMPARE(tools.environment, environment);
#ifdef Q_OS_WIN
        // The expected path uses the unchanged system environment, so the altered SystemRoot must
        // have had no effect on the directory.
        QCOMPARE(test::comparablePath(tools.directory), test::comparablePath(system.value("SystemRoot") + "/System32"));
#else
        QCOMPARE(tools.directory, QStringLiteral("/srv/windows/System32"));
        environment.insert("SystemRoot", "/srv/windows/");
        QCOMPARE(platform::SystemTools::system(environment).directory, QStringLiteral("/srv/windows/System32"));
        // Without SystemRoot the directory is empty, and below() then yields an empty path for
        // every tool.
        environment.remove("SystemRoot");
        QCOMPARE(platform::SystemTools::system(environment).directory, QString());
#endif
    }
};

QTEST_GUILESS_MAIN(TestPhysicalRoute)
#include "test_physical_route.moc"
