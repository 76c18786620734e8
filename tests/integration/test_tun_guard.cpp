// The TUN guard over scripted seams: the prerequisites in their order, the
// physical adapter's settings, the fresh name and its status (native, then
// the PowerShell stand-in), the route proof, the take-down, the host's
// answers to the hand-over request, and the time limits on a manual clock.

#include <core/network/adapter_scripts.h>
#include <core/network/system_tun_guard.h>
#include <core/network/tun_adapter_name.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>
#include <platform/elevation.h>
#include <process_control.h>
#include <support/ip_address.h>
#include <support/method_channel.h>

#include <run_task.h>
#include <scripted_tun_guard.h>
#include <windows_path.h>

#include <QFile>
#include <QTest>

#include <map>

using namespace tavrin;
using test::addressKey;
using GuardFixture = test::TunGuardFixture;
using namespace std::chrono_literals;
using platform::AdapterSettings;
using platform::AdapterStatus;
using platform::RouteAnswer;
using platform::RouteInterface;

// QTest::addColumn and QFETCH accept a type only when Qt's meta-type system knows it, and these
// three serve as column types below. The macro specializes a template in the global namespace, so
// it has to stay outside the anonymous namespace and ahead of the first test that uses the type.
Q_DECLARE_METATYPE(std::optional<AdapterSettings>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::function<tavrin::MethodResult()>)

namespace {

// A valid name is the prefix followed by twelve lower-case hex digits. Tests that leave
// fixture.random alone also count on the guard drawing exactly this name, so changing it means
// changing the fixture's default bytes as well.
const QString ownName = QStringLiteral("tavrin-tun-0123456789ab");
// The tests compare whole messages, because the failures share the type CoreFailure and only the
// text tells one cause from another. Rewording a message in the guard therefore needs the same
// change here.
const QString invalidName = QStringLiteral("TUN 网卡名称无效");
const QString needsAdministrator = QStringLiteral("TUN 需要管理员权限，请再次点击 TUN 开关申请");
const QString tunnelPresent = QStringLiteral("检测到已存在的隧道接口，未启用 TUN");
const QString proxyInUse = QStringLiteral("Windows 系统代理或 PAC 正在启用，未开启 TUN");
const QString unsafe = QStringLiteral("实体网卡启用了弱主机发送或 IP 转发，未启用 TUN");
const QString unchecked = QStringLiteral("无法核对实体网卡设置，未启用 TUN");
const QString nameTaken = QStringLiteral("实验 TUN 网卡名称已存在，未启用 TUN");
const QString statusUnknown = QStringLiteral("无法检查本次 TUN 网卡状态");
const QString notRestored = QStringLiteral("未能关闭本次 TUN 网卡，请检查 Windows 网络恢复状态");
const QString powerShellTimedOut = QStringLiteral("Windows 网卡操作超时，请重试");
const QString entryMissing = QStringLiteral("此安装包缺少管理员权限申请入口，请完整更新客户端");
const QString pending = QStringLiteral("正在等待管理员客户端启动，请稍候");
const QString elevationFailed = QStringLiteral("Windows 无法启动管理员客户端，请检查系统权限后重试");
const QString needsElevatedStart = QStringLiteral("TUN 需要以管理员权限启动客户端");

// The result of create is dereferenced unchecked, so both strings must stay acceptable to it. The
// name must also match the key "Ethernet" under which tests script the adapter's settings; under
// another key the guard would see no answer.
PhysicalInterface ethernet()
{
    return *PhysicalInterface::create("Ethernet", "{4d36e972-e325-11ce-bfc1-08002be10318}");
}

// Only the interface name and the up flag vary; the GUID text is the same for every route built
// here, so a test's outcome can depend on nothing but those two.
RouteAnswer through(const QString &name, bool up = true)
{
    return RouteAnswer::through(RouteInterface::create("{guid}", name.toStdU16String(), false, up));
}

// Runs the task to its end and gives the message of the CoreFailure it threw, or "<no failure>"
// when it finished normally. The task's own value is dropped, so a test that needs it has to run a
// second task.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    return test::failureOf<CoreFailure>(std::move(task));
}

// A messenger whose elevation channel answers as `reply` says.
void serveElevation(BinaryMessenger &messenger, std::function<MethodResult()> reply)
{
    // The channel object is a temporary, so the handler has to live on in the messenger after this
    // statement. For the same reason the lambda copies reply instead of referring to the
    // parameter, which is gone once the function returns.
    MethodChannel(messenger, QStringLiteral("com.orvanta.user/elevation"))
        .setMethodCallHandler([reply](const QString &method, const QVariant &) {
            // A request under any other method name gets notImplemented and never reaches reply,
            // so a guard that asked for the wrong method could not pass the hand-over tests.
            return method == QLatin1String("relaunchForTun") ? reply() : MethodResult::notImplemented();
        });
}

} // namespace

// QTest calls each private slot as a test and runs it once per row of the slot with the same name
// plus "_data". The tests build a fixture of their own where they need one, so what one row
// scripts does not carry over to the next.
class TestTunGuard : public QObject {
    Q_OBJECT

private slots:
    // Each refused row but the empty one breaks a single rule of the form: case, length, alphabet,
    // prefix, or extra text at either end. A check that forgets one rule then fails on the row
    // that names it.
    void ownNamesAreExactlyTheDrawnOnes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        QTest::newRow("drawn") << ownName << true;
        QTest::newRow("all zeros") << "tavrin-tun-000000000000" << true;
        QTest::newRow("upper-case hex") << "tavrin-tun-0123456789AB" << false;
        // In many regular expression dialects "$" also matches just before a final line feed, so a
        // pattern anchored that way would accept this name.
        QTest::newRow("a trailing line feed") << ownName + "\n" << false;
        QTest::newRow("a leading space") << " " + ownName << false;
        QTest::newRow("one digit short") << "tavrin-tun-0123456789a" << false;
        QTest::newRow("one digit more") << ownName + "c" << false;
        QTest::newRow("not hex") << "tavrin-tun-0123456789ag" << false;
        QTest::newRow("another prefix") << "tavrin-tap-0123456789ab" << false;
        // The status script places the name between single quotes, and a quote inside it would end
        // that literal early and turn the rest into script text.
        QTest::newRow("a quote") << "tavrin-tun-0123456789'b" << false;
        QTest::newRow("empty") << "" << false;
    }
    void ownNamesAreExactlyTheDrawnOnes()
    {
        QFETCH(QString, name);
        QFETCH(bool, own);
        QCOMPARE(isOwnTunAdapterName(name), own);
    }

    // Bytes below 0x10 keep their leading zero: 00 is spelled "00" and 0a is spelled "0a", so six
    // bytes always give twelve digits. Any other count would give a name that isOwnTunAdapterName
    // refuses; five bytes are treated as a programming error, not as a CoreFailure.
    void namesAreSpelledFromSixRandomBytes()
    {
        QCOMPARE(tunAdapterNameFrom(QByteArray::fromHex("00ff0a10a0fe")), QStringLiteral("tavrin-tun-00ff0a10a0fe"));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, tunAdapterNameFrom(QByteArray(5, 'x')));
    }

    // Each operation that takes a name refuses a foreign one before it reads
    // or changes anything.
    void everyOperationRefusesAForeignName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("upper-case hex") << "tavrin-tun-0123456789AB";
        QTest::newRow("a trailing line feed") << ownName + "\n";
        QTest::newRow("another adapter") << "Ethernet";
    }
    void everyOperationRefusesAForeignName()
    {
        QFETCH(QString, name);
        GuardFixture fixture;
        // The foreign adapter is scripted as up and both probes lead to it. Without the name
        // check, capturesRoutes would answer true and restore would take the adapter down, so the
        // refusals cannot come from missing data.
        fixture.adapters[name] = AdapterSettings::up(std::nullopt);
        fixture.routes[addressKey(tunProbeIpv4)] = through(name);
        fixture.routes[addressKey(tunProbeIpv6)] = through(name);
        const auto guard = fixture.guard();
        QCOMPARE(failureOf(guard->capturesRoutes(name)), invalidName);
        QCOMPARE(failureOf(guard->restore(name)), invalidName);
        QCOMPARE(failureOf(guard->_adapterStatus(name)), invalidName);
        QCOMPARE(fixture.nativeCalls(), 0);
        QVERIFY(fixture.takenDown().isEmpty());
        QVERIFY(!fixture.powerShell.started());
        // The script builder repeats the check itself, because it writes the name into the command
        // text and may be called without passing through the guard.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, adapterStatusScript(name));
    }

    // The marker has to stand as a word, with digits allowed after it: "tun0" and "tap12" block,
    // while "Tunneling" and "Tapestry" only begin with the same letters and pass. The client's own
    // name blocks too, so an adapter left by an earlier run prevents a new start.
    void tunnelAdaptersBlockAStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("blocks");
        QTest::newRow("Ethernet") << "Ethernet" << false;
        QTest::newRow("Wi-Fi") << "Wi-Fi" << false;
        QTest::newRow("a localized name") << "以太网 2" << false;
        QTest::newRow("Tunnel is a longer word") << "Teredo Tunneling Pseudo-Interface" << false;
        QTest::newRow("tapestry is a longer word") << "Tapestry LAN" << false;
        QTest::newRow("TAP-Windows") << "TAP-Windows Adapter V9" << true;
        QTest::newRow("OpenVPN") << "OpenVPN Data Channel Offload" << true;
        QTest::newRow("Wintun") << "Wintun Userspace Tunnel" << true;
        QTest::newRow("tun0") << "tun0" << true;
        QTest::newRow("tap12") << "tap12" << true;
        QTest::newRow("WireGuard") << "wireguard-home" << true;
        QTest::newRow("sing-box") << "sing-box" << true;
        QTest::newRow("Clash, upper case") << "CLASH" << true;
        QTest::newRow("a left-over adapter of the client") << ownName << true;
    }
    void tunnelAdaptersBlockAStart()
    {
        QFETCH(QString, name);
        QFETCH(bool, blocks);
        GuardFixture fixture;
        fixture.interfaces << name;
        // The fixture starts out elevated and with the proxy off, so the interface name alone
        // decides the result here.
        QCOMPARE(failureOf(fixture.guard()->checkPrerequisites()), blocks ? tunnelPresent : "<no failure>");
    }

    // Rights first, then other tunnels, then the user's proxy: each failure
    // names the first unmet condition.
    void prerequisitesFailInTheirOrder_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<QString>("failure");
        QTest::newRow("everything wrong") << false << true << true << needsAdministrator;
        QTest::newRow("a tunnel and a proxy") << true << true << true << tunnelPresent;
        QTest::newRow("a proxy") << true << false << true << proxyInUse;
        QTest::newRow("nothing") << true << false << false << "<no failure>";
    }
    void prerequisitesFailInTheirOrder()
    {
        QFETCH(bool, elevated);
        QFETCH(bool, tunnel);
        QFETCH(bool, proxy);
        GuardFixture fixture;
        fixture.elevated = elevated;
        if (tunnel)
            fixture.interfaces << "tun0";
        fixture.proxyEnabled = proxy;
        QFETCH(QString, failure);
        QCOMPARE(failureOf(fixture.guard()->checkPrerequisites()), failure);
    }

    // The physical adapter's settings decide; only a clear "safe" passes.
    void verifyNeedsASafePhysicalAdapter_data()
    {
        QTest::addColumn<std::optional<AdapterSettings>>("physical");
        QTest::addColumn<QString>("failure");
        QTest::newRow("safe") << std::optional(AdapterSettings::up(true)) << "<no failure>";
        QTest::newRow("weak host or forwarding") << std::optional(AdapterSettings::up(false)) << unsafe;
        QTest::newRow("no IP family configured") << std::optional(AdapterSettings::up(std::nullopt)) << unchecked;
        QTest::newRow("down") << std::optional(AdapterSettings::down()) << unchecked;
        QTest::newRow("missing") << std::optional(AdapterSettings::missing()) << unchecked;
        QTest::newRow("no answer") << std::optional<AdapterSettings>() << unchecked;
    }
    void verifyNeedsASafePhysicalAdapter()
    {
        QFETCH(std::optional<AdapterSettings>, physical);
        QFETCH(QString, failure);
        GuardFixture fixture;
        fixture.adapters["Ethernet"] = physical;
        // The drawn name has to be free as well, or the "safe" row would fail in the later name
        // check instead of reaching the end.
        fixture.adapters[ownName] = AdapterSettings::missing();
        QCOMPARE(failureOf(fixture.guard()->verify(ethernet())), failure);
    }

    void verifyChecksThePrerequisitesFirst()
    {
        GuardFixture fixture;
        fixture.elevated = false;
        QCOMPARE(failureOf(fixture.guard()->verify(ethernet())), needsAdministrator);
        // No native call at all shows that the prerequisites are settled before the physical
        // adapter is read.
        QCOMPARE(fixture.nativeCalls(), 0);
    }

    void verifyGivesTheFreshNameWhenItIsFree()
    {
        GuardFixture fixture;
        // The six bytes spell a0b1c2d3e4f5, so the result can only come from this draw and not
        // from the fixture's default one.
        fixture.random = QByteArray::fromHex("a0b1c2d3e4f5");
        fixture.adapters["Ethernet"] = AdapterSettings::up(true);
        fixture.adapters["tavrin-tun-a0b1c2d3e4f5"] = AdapterSettings::missing();
        QCOMPARE(test::runTask(fixture.guard()->verify(ethernet())), QStringLiteral("tavrin-tun-a0b1c2d3e4f5"));
        QVERIFY(!fixture.powerShell.started());
    }

    // A name counts as taken as soon as the adapter exists, even when it is down; of the three
    // statuses only missing lets verify return the name.
    void verifyRefusesANameThatExists_data()
    {
        QTest::addColumn<std::optional<AdapterSettings>>("status");
        QTest::newRow("up") << std::optional(AdapterSettings::up(std::nullopt));
        QTest::newRow("down") << std::optional(AdapterSettings::down());
    }
    void verifyRefusesANameThatExists()
    {
        QFETCH(std::optional<AdapterSettings>, status);
        GuardFixture fixture;
        fixture.adapters["Ethernet"] = AdapterSettings::up(true);
        fixture.adapters[ownName] = status;
        QCOMPARE(failureOf(fixture.guard()->verify(ethernet())), nameTaken);
    }

    void aHungPhysicalReadIsNoAnswerAtTwoSeconds()
    {
        GuardFixture fixture;
        fixture.adapterReadHangs = true;
        // The guard is held in a variable because the started task runs on after this statement.
        // Where fixture.guard() is used as a temporary, the task is run to its end within the same
        // expression, while the guard still exists.
        const auto guard = fixture.guard();
        const Completion<QString> done = test::startTask(guard->verify(ethernet()));
        // The clock may move only once the read is under way. Advancing it earlier could pass
        // before the time limit is set, and the task would then wait for a moment that never
        // comes.
        QVERIFY(test::spinUntil([&] { return fixture.nativeCalls() == 1; }));
        // 1999 ms must leave the task open and one more must end it, which pins the limit at
        // exactly 2000 ms. The timeout then counts as no answer and gives the same message as an
        // empty read.
        fixture.clock.advance(1999ms);
        QVERIFY(!done.isSettled());
        fixture.clock.advance(1ms);
        QCOMPARE(test::failureOf<CoreFailure>(done.wait()), unchecked);
    }

    // Without a native answer the status script decides; only a clean exit
    // with one of the three words counts.
    void theStatusScriptAnswersWithoutANativeRead_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status"); // empty: the status is unknown
        QTest::newRow("missing") << QByteArray("exit 0\nmissing\r\n") << "missing";
        QTest::newRow("up") << QByteArray("exit 0\nup\n") << "up";
        QTest::newRow("down") << QByteArray("exit 0\n  down  \r\n") << "down";
        QTest::newRow("another word") << QByteArray("exit 0\nUp\n") << "";
        QTest::newRow("two words") << QByteArray("exit 0\nup\ndown\n") << "";
        QTest::newRow("nothing") << QByteArray("exit 0\n") << "";
        QTest::newRow("a failing run") << QByteArray("exit 1\nmissing\n") << "";
    }
    void theStatusScriptAnswersWithoutANativeRead()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        GuardFixture fixture;
        // No settings are scripted for ownName, so the native read has no answer and the guard
        // turns to the script.
        fixture.powerShell.answer(answer);
        const auto guard = fixture.guard();
        if (status.isEmpty()) {
            QCOMPARE(failureOf(guard->_adapterStatus(ownName)), statusUnknown);
        } else {
            const std::map<QString, AdapterStatus> statuses{
                {"missing", AdapterStatus::missing}, {"up", AdapterStatus::up}, {"down", AdapterStatus::down}};
            QCOMPARE(test::runTask(guard->_adapterStatus(ownName)), statuses.at(status));
        }
        const test::PowerShellRecord record = fixture.powerShell.record();
        // The whole argument list is compared, so an added, dropped or reordered switch fails
        // here. The script must come last, since PowerShell takes everything after -Command as the
        // command.
        QCOMPARE(record.arguments,
                 (QStringList{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", adapterStatusScript(ownName)}));
        QVERIFY(record.arguments.last().contains("-Name '" + ownName + "'"));
    }

    // The module path is the system's own, never one the user's environment
    // named; the rest of the environment is passed on.
    void powerShellRunsWithTheSystemsModules()
    {
        GuardFixture fixture;
        fixture.powerShell.answer("exit 0\nmissing\n");
        // The variable is set only while the guard is being built, so an environment copied at
        // that moment contains the foreign path and the guard has to replace it. Unsetting it
        // straight afterwards keeps it out of the tests that follow.
        qputenv("PSModulePath", "/home/someone/modules");
        const auto guard = fixture.guard();
        qunsetenv("PSModulePath");
        test::runTask(guard->_adapterStatus(ownName));
        const test::PowerShellRecord record = fixture.powerShell.record();
        QCOMPARE(test::comparablePath(record.environment.value("PSModulePath")),
                 test::comparablePath(fixture.powerShell.root() + "/System32/WindowsPowerShell/v1.0/Modules"));
        // PATH shows that the child got the inherited environment with one value replaced, not a
        // new one holding only the module path.
        QVERIFY(record.environment.contains("PATH"));
    }

    void aHungPowerShellIsKilledAtSevenSeconds()
    {
        GuardFixture fixture;
        fixture.powerShell.answer("hang\n");
        const auto guard = fixture.guard();
        const Completion<AdapterStatus> done = test::startTask(guard->_adapterStatus(ownName));
        // The process must be running before the clock moves, so that the kill at 6999 + 1 = 7000
        // ms has something to end.
        QVERIFY(test::spinUntil([&] { return fixture.powerShell.started(); }));
        fixture.clock.advance(6999ms);
        QVERIFY(!done.isSettled());
        fixture.clock.advance(1ms);
        // A timeout has its own message, distinct from statusUnknown, which covers a script that
        // finished without a usable answer.
        QCOMPARE(test::failureOf<CoreFailure>(done.wait()), powerShellTimedOut);
        const qint64 pid = fixture.powerShell.record().pid;
        QVERIFY(pid > 0);
        // The process must be gone by the time the failure is delivered, so a caller that retries
        // does not run a second script beside the first.
        QVERIFY2(test::processGone(pid), "the killed PowerShell was not reaped");
    }

    // The two probes are judged together, since traffic of one IP family could otherwise still
    // leave through the physical adapter. The name must be equal to the one asked for: another
    // name of the same form does not count, and neither does a matching adapter that is down.
    void routesAreCapturedOnlyWhenBothProbesLeadToTheAdapter_data()
    {
        QTest::addColumn<QString>("ipv4");
        QTest::addColumn<QString>("ipv6"); // empty: no answer
        QTest::addColumn<bool>("ipv6Up");
        QTest::addColumn<bool>("captured");
        QTest::newRow("both") << ownName << ownName << true << true;
        QTest::newRow("only IPv4 moved") << ownName << "Ethernet" << true << false;
        QTest::newRow("only IPv6 moved") << "Ethernet" << ownName << true << false;
        QTest::newRow("the adapter is not up") << ownName << ownName << false << false;
        QTest::newRow("another tun") << "tavrin-tun-ffffffffffff"
                                     << "tavrin-tun-ffffffffffff" << true << false;
        QTest::newRow("no IPv6 answer") << ownName << "" << true << false;
    }
    void routesAreCapturedOnlyWhenBothProbesLeadToTheAdapter()
    {
        QFETCH(QString, ipv4);
        QFETCH(QString, ipv6);
        QFETCH(bool, ipv6Up);
        QFETCH(bool, captured);
        GuardFixture fixture;
        fixture.routes[addressKey(tunProbeIpv4)] = through(ipv4);
        // Leaving the key out is how the fixture expresses a probe without an answer; the guard
        // has to read that as not captured, not as a failure.
        if (!ipv6.isEmpty())
            fixture.routes[addressKey(tunProbeIpv6)] = through(ipv6, ipv6Up);
        QCOMPARE(test::runTask(fixture.guard()->capturesRoutes(ownName)), captured);
    }

    void aHungRouteReadCapturesNothingAtTwoSeconds()
    {
        GuardFixture fixture;
        fixture.routeReadHangs = true;
        const auto guard = fixture.guard();
        const Completion<bool> done = test::startTask(guard->capturesRoutes(ownName));
        QVERIFY(test::spinUntil([&] { return fixture.nativeCalls() == 1; }));
        fixture.clock.advance(2000ms);
        // Unlike the hung physical read, a timeout here is no failure: the task finishes with
        // false, just as it does for a missing route answer.
        QVERIFY(test::spinUntil([&] { return done.isSettled(); }));
        QCOMPARE(test::runTask(done.wait()), false);
    }

    // An adapter that is gone or down needs nothing; one that is up, or
    // whose state is unknown, is taken down natively where the system can.
    void restoreTakesDownOnlyWhatMayBeUp_data()
    {
        QTest::addColumn<std::optional<AdapterSettings>>("status");
        QTest::addColumn<std::optional<bool>>("native");
        QTest::addColumn<bool>("takenDown");
        QTest::addColumn<QString>("failure");
        QTest::newRow("gone") << std::optional(AdapterSettings::missing()) << std::optional(true) << false
                              << "<no failure>";
        QTest::newRow("down") << std::optional(AdapterSettings::down()) << std::optional(true) << false
                              << "<no failure>";
        QTest::newRow("up") << std::optional(AdapterSettings::up(std::nullopt)) << std::optional(true) << true
                            << "<no failure>";
        QTest::newRow("unknown") << std::optional<AdapterSettings>() << std::optional(true) << true << "<no failure>";
        QTest::newRow("up, and the kernel refuses")
            << std::optional(AdapterSettings::up(std::nullopt)) << std::optional(false) << true << notRestored;
    }
    void restoreTakesDownOnlyWhatMayBeUp()
    {
        QFETCH(std::optional<AdapterSettings>, status);
        QFETCH(std::optional<bool>, native);
        QFETCH(bool, takenDown);
        QFETCH(QString, failure);
        GuardFixture fixture;
        fixture.adapters[ownName] = status;
        fixture.nativeTakeDown = native;
        QCOMPARE(failureOf(fixture.guard()->restore(ownName)), failure);
        // The list holds attempts, not successes: in the refused row the adapter is listed
        // although the call failed.
        QCOMPARE(fixture.takenDown(), takenDown ? QStringList{ownName} : QStringList{});
        // PowerShell stays unused even when the status is unknown or the native call is refused.
        // Restore acts on the native read alone, and a refusal is final, not a reason to try the
        // script.
        QVERIFY(!fixture.powerShell.started());
    }

    // Where the system has no native way, the disabling script does it,
    // told the adapter through its environment only.
    void restoreDisablesThroughPowerShellWithoutANativeWay_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("disabled") << QByteArray("exit 0\n") << "<no failure>";
        QTest::newRow("still up") << QByteArray("exit 7\n") << notRestored;
        QTest::newRow("any other failure") << QByteArray("exit 1\n") << notRestored;
    }
    void restoreDisablesThroughPowerShellWithoutANativeWay()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        GuardFixture fixture;
        fixture.adapters[ownName] = AdapterSettings::up(std::nullopt);
        // An empty value, unlike false, sends the guard on to the script.
        fixture.nativeTakeDown = std::nullopt;
        fixture.powerShell.answer(answer);
        QCOMPARE(failureOf(fixture.guard()->restore(ownName)), failure);
        const test::PowerShellRecord record = fixture.powerShell.record();
        QCOMPARE(record.arguments,
                 (QStringList{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", disableAdapterScript()}));
        QCOMPARE(record.environment.value("VPN_TUN_ADAPTER"), ownName);
        // The command text is the same for every adapter, so the name is only ever data to
        // PowerShell and cannot change what is run.
        QVERIFY(!record.arguments.last().contains(ownName));
    }

    // The status is consulted before the way of taking down is chosen; otherwise a system without
    // a native way would start PowerShell for an adapter that no longer exists.
    void restoreOfAGoneAdapterStartsNoScript()
    {
        GuardFixture fixture;
        fixture.adapters[ownName] = AdapterSettings::missing();
        fixture.nativeTakeDown = std::nullopt;
        test::runTask(fixture.guard()->restore(ownName));
        QVERIFY(!fixture.powerShell.started());
    }

    // The host's four replies, a host without the channel, and a build whose
    // host offers no entry at all.
    void theHostsAnswerToTheHandOver_data()
    {
        QTest::addColumn<std::function<MethodResult()>>("reply"); // empty: no handler
        QTest::addColumn<bool>("relaunched");
        QTest::addColumn<QString>("failure");
        QTest::newRow("started") << std::function<MethodResult()>([] { return MethodResult::success(true); }) << true
                                 << "<no failure>";
        QTest::newRow("declined") << std::function<MethodResult()>([] { return MethodResult::success(false); }) << false
                                  << "<no failure>";
        QTest::newRow("a copy is on its way")
            << std::function<MethodResult()>([] { return MethodResult::error("handoff_pending", {}); }) << false
            << pending;
        QTest::newRow("the copy could not start")
            << std::function<MethodResult()>([] { return MethodResult::error("elevation_failed", {}); }) << false
            << elevationFailed;
        QTest::newRow("an answer that is not a flag")
            << std::function<MethodResult()>([] { return MethodResult::success(QStringLiteral("yes")); }) << false
            << "<no failure>";
        QTest::newRow("no handler") << std::function<MethodResult()>() << false << entryMissing;
    }
    void theHostsAnswerToTheHandOver()
    {
        QFETCH(std::function<MethodResult()>, reply);
        QFETCH(bool, relaunched);
        QFETCH(QString, failure);
        BinaryMessenger messenger;
        // An empty function leaves the channel without a handler, which is the "no handler" row.
        // Registering it anyway would throw std::bad_function_call when the request arrived.
        if (reply)
            serveElevation(messenger, reply);
        GuardFixture fixture;
        // The messenger is declared before the fixture and so outlives it, which matters because
        // the request reaches the host through this messenger.
        fixture.relaunch = hostElevationRequest(messenger);
        const auto guard = fixture.guard();
        QCOMPARE(failureOf(guard->requestElevationForTun()), failure);
        // failureOf has dropped the task's value, so the request is made a second time to read it.
        // The scripted reply is the same each time, and the failing rows are skipped because their
        // task would throw.
        if (failure == QLatin1String("<no failure>"))
            QCOMPARE(test::runTask(guard->requestElevationForTun()), relaunched);
    }

    // fixture.relaunch stays unset, so there is nothing to call. The message equals that of a
    // channel without a handler, as for the user both mean that this installation has no entry.
    void aBuildWithoutTheHostsEntryCannotAskForRights()
    {
        GuardFixture fixture;
        QCOMPARE(failureOf(fixture.guard()->requestElevationForTun()), entryMissing);
    }

    // A build that cannot ask for the rights never asks the host, and says
    // how to get them instead of promising a prompt.
    void aBuildWithoutAPromptSaysHowToGetTheRights()
    {
        BinaryMessenger messenger;
        int asked = 0;
        serveElevation(messenger, [&asked] {
            ++asked;
            return MethodResult::success(true);
        });
        GuardFixture fixture;
        fixture.elevated = false;
        // The usual needsAdministrator text tells the user to press the switch again, which would
        // lead nowhere in such a build, so both operations have to give the other message.
        fixture.canAskForRights = false;
        fixture.relaunch = hostElevationRequest(messenger);
        const auto guard = fixture.guard();
        QCOMPARE(failureOf(guard->requestElevationForTun()), needsElevatedStart);
        QCOMPARE(failureOf(guard->checkPrerequisites()), needsElevatedStart);
        // The handler would have answered true, so the count is what proves that the guard refused
        // before it contacted the host.
        QCOMPARE(asked, 0);
    }

    // The guard the client runs with asks the host that owns the messenger
    // it was given; one made without a host has no entry.
    void theSystemGuardAsksItsHost()
    {
        // Whether a prompt exists is fixed by the platform code and cannot be scripted in the
        // system guard. Without one the guard refuses before asking, and both expectations below
        // would fail.
        if (platform::elevationPrompt() == platform::ElevationPrompt::none)
            QSKIP("this build cannot ask for the rights");
        BinaryMessenger messenger;
        serveElevation(messenger, [] { return MethodResult::success(true); });
        QVERIFY(test::runTask(systemTunGuard(&messenger)->requestElevationForTun()));
        // Without a messenger the guard still works as an object, and the request ends in a
        // CoreFailure instead of using a host that is not there.
        QCOMPARE(failureOf(systemTunGuard()->requestElevationForTun()), entryMissing);
    }
};

// The tests need an event loop for tasks, timers and child processes but no windows, so the
// guiless main creates a QCoreApplication. The class is declared in this source file, so its moc
// output has to be included after it.
QTEST_GUILESS_MAIN(TestTunGuard)
#include "test_tun_guard.moc"
