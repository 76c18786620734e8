// The pure parts of the Windows proxy writer: reading `reg query` output,
// the enable flag, and whether a manual proxy value is another program's
// live proxy, with probes the test answers and with real loopback sockets.

#include <core/system_proxy/proxy_liveness.h>
#include <core/system_proxy/proxy_settings.h>
#include <manual_clock.h>

#include <run_task.h>

#include <QTcpServer>
#include <QTest>

#include <set>

using namespace tavrin;
using namespace std::chrono_literals;

// Lets Qt Test carry the type through its data tables: addColumn and QFETCH both need it
// registered as a metatype.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Endpoint = std::pair<bool, quint16>; // (IPv6, port)

// Wine's layout of `reg query` on the key, around the given value lines.
QString queryOutput(const QString &lines)
{
    return "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n"
           "    (Default)    REG_SZ    \r\n"
        + lines + "\r\n";
}

// A port nothing listens on: one the system just handed out and took back.
quint16 closedPort(const QHostAddress &address)
{
    // The port stays taken while this object lives. Its destructor closes the socket on return, so
    // the caller's connection attempt comes after the release.
    QTcpServer server;
    // Port 0 asks the system to choose a free port, which avoids clashing with a service on the
    // test machine.
    server.listen(address, 0);
    return server.serverPort();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name without the suffix. No fields are kept, so the tests share no state and can run
// alone or in any order.
class TestProxyValues : public QObject {
    Q_OBJECT

private slots:
    void enableFlag_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << std::optional<QString>() << false;
        QTest::newRow("reg's zero") << std::optional<QString>("0x0") << false;
        QTest::newRow("decimal zero") << std::optional<QString>("0") << false;
        QTest::newRow("padded zero") << std::optional<QString>(" 0x0 ") << false;
        QTest::newRow("reg's one") << std::optional<QString>("0x1") << true;
        QTest::newRow("another number") << std::optional<QString>("0x2") << true;
        QTest::newRow("text") << std::optional<QString>("yes") << true;
        // Neither "0x" nor "yes" can be read as a number, and both count as enabled. Just an
        // absent value or a readable zero turns the flag off.
        QTest::newRow("a bare prefix") << std::optional<QString>("0x") << true;
        QTest::newRow("empty") << std::optional<QString>("") << true;
    }
    void enableFlag()
    {
        QFETCH(std::optional<QString>, text);
        QTEST(_manualEnabled(text), "enabled");
    }

    void settingsFromQueryOutput_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<std::optional<QString>>("enabled");
        QTest::addColumn<std::optional<QString>>("pac");
        QTest::addColumn<std::optional<QString>>("server");
        QTest::addColumn<QStringList>("inexact");
        // A streamed value must have exactly the column's type. A bare literal would be stored as
        // a QString and would not fit a column of std::optional<QString>.
        const auto text = [](const char *value) { return std::optional<QString>(value); };
        const std::optional<QString> none;

        // AutoConfigURL is listed with no data, so the result is a present but empty text, which
        // differs from the none expected where the line is absent.
        QTest::newRow("all three") << "    AutoConfigURL    REG_SZ    \r\n    ProxyEnable    REG_DWORD    0x1\r\n"
                                      "    ProxyServer    REG_SZ    127.0.0.1:7890\r\n"
                                   << text("0x1") << text("") << text("127.0.0.1:7890") << QStringList();
        QTest::newRow("none") << "    User Agent    REG_SZ    Mozilla/4.0\r\n" << none << none << none << QStringList();
        QTest::newRow("a later line wins")
            << "    ProxyEnable    REG_DWORD    0x1\r\n    ProxyEnable    REG_DWORD    0x0\r\n"
            << text("0x0") << none << none << QStringList();
        QTest::newRow("names are case-sensitive") << "    proxyserver    REG_SZ    10.0.0.1:80\r\n"
                                                  << none << none << none << QStringList();
        // A question mark in the data may stand for a character the console could not show. The
        // text is still handed on, but its name goes into inexact, so a caller can tell that it
        // may not be the stored value.
        QTest::newRow("characters lost to the code page")
            << "    ProxyServer    REG_SZ    ??.corp:8080\r\n"
            << none << none << text("??.corp:8080") << QStringList{"ProxyServer"};
        QTest::newRow("another type") << "    ProxyServer    REG_EXPAND_SZ    10.0.0.1:80\r\n"
                                      << none << none << text("10.0.0.1:80") << QStringList{"ProxyServer"};
        QTest::newRow("a text enable flag") << "    ProxyEnable    REG_SZ    1\r\n"
                                            << text("1") << none << none << QStringList{"ProxyEnable"};
        // Four blanks separate the type from the data, and six stand here, so two belong to the
        // value. They are trimmed from the text and the loss is recorded in inexact.
        QTest::newRow("leading blanks in the data")
            << "    ProxyServer    REG_SZ      10.0.0.1:80\r\n"
            << none << none << text("10.0.0.1:80") << QStringList{"ProxyServer"};
        QTest::newRow("trailing blanks in the data")
            << "    ProxyServer    REG_SZ    10.0.0.1:80 \r\n"
            << none << none << text("10.0.0.1:80") << QStringList{"ProxyServer"};
        // The later line replaces the text and also clears the mark left by the earlier one. A
        // mark that stuck would make a good value look doubtful.
        QTest::newRow("an exact line after an inexact one")
            << "    ProxyServer    REG_SZ    ?\r\n    ProxyServer    REG_SZ    10.0.0.1:80\r\n"
            << none << none << text("10.0.0.1:80") << QStringList();
    }
    void settingsFromQueryOutput()
    {
        QFETCH(QString, lines);
        QFETCH(QStringList, inexact);
        const ProxySettings settings = parseProxySettings(queryOutput(lines));
        QTEST(settings.enabled, "enabled");
        QTEST(settings.pac, "pac");
        QTEST(settings.server, "server");
        // Compared as sets, because the order in which names were marked carries no meaning.
        QCOMPARE(settings.inexact, QSet<QString>(inexact.begin(), inexact.end()));
    }

    // The listing showed ProxyServer "10.6.6.6:8080"; the value asked for
    // alone decides.
    void aListedValueIsConfirmedAlone_data()
    {
        QTest::addColumn<std::optional<QString>>("single"); // none: that query failed
        QTest::addColumn<std::optional<QString>>("server");
        QTest::addColumn<bool>("exact");
        const QString heading =
            "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n";
        const auto output = [&](const QString &line) { return std::optional<QString>(heading + line + "\r\n\r\n"); };
        const std::optional<QString> listed("10.6.6.6:8080");
        QTest::newRow("one line, the same") << output("    ProxyServer    REG_SZ    10.6.6.6:8080") << listed << true;
        QTest::newRow("one line, another value")
            << output("    ProxyServer    REG_SZ    10.0.0.2:3128") << std::optional<QString>("10.0.0.2:3128") << true;
        // A failed query leaves the listed text in place but marks it inexact. The rows below that
        // cannot be read as one clean value line end the same way.
        QTest::newRow("absent: the listed line was another value's data")
            << std::optional<QString>() << listed << false;
        // The data itself holds a line break, so the output has a second line after the value.
        // Taking the first line alone would give a shortened value that looks exact.
        QTest::newRow("data over two lines")
            << output("    ProxyServer    REG_SZ    10.0.0.2:3128\r\n10.0.0.3:3128") << listed << false;
        QTest::newRow("a bare line feed in the data")
            << output("    ProxyServer    REG_SZ    10.0.0.2:3128\nx") << listed << false;
        QTest::newRow("another name's line") << output("    proxyserver    REG_SZ    10.0.0.2:3128") << listed << false;
        QTest::newRow("no key heading") << std::optional<QString>("    ProxyServer    REG_SZ    10.0.0.2:3128\r\n")
                                        << listed << false;
        // Value and exactness are decided separately: the text from the single query replaces the
        // listed one, yet the trailing blank still marks it inexact.
        QTest::newRow("inexact data") << output("    ProxyServer    REG_SZ    10.0.0.2:3128 ")
                                      << std::optional<QString>("10.0.0.2:3128") << false;
    }
    void aListedValueIsConfirmedAlone()
    {
        QFETCH(std::optional<QString>, single);
        QFETCH(bool, exact);
        ProxySettings settings = parseProxySettings(queryOutput("    ProxyServer    REG_SZ    10.6.6.6:8080\r\n"));
        // The listing alone must give an exact value here. Otherwise a mark found after the next
        // call could have been left over from parsing.
        QVERIFY(!settings.inexact.contains(proxyServerName));
        confirmProxyValue(settings, proxyServerName, single);
        QTEST(settings.server, "server");
        QCOMPARE(!settings.inexact.contains(proxyServerName), exact);
    }

    void inactivity_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QList<int>>("live");   // ports listening on both loopback addresses; negative: IPv6 only
        QTest::addColumn<int>("liveFromProbe"); // from this probe on every port listens; -1: never
        QTest::addColumn<bool>("inactive");
        QTest::addColumn<int>("probes");
        const auto text = [](const char *value) { return std::optional<QString>(value); };

        // With no proxy named there is nothing to ask, so the answer is inactive after 0 probes.
        QTest::newRow("absent") << std::optional<QString>() << QList<int>() << -1 << true << 0;
        QTest::newRow("blank") << text("  ") << QList<int>() << -1 << true << 0;
        // A refusal has to be seen twice: one endpoint probed now and again after the delay makes
        // 2 probes. A listener found at the first look, as in the next row, settles the answer
        // after 1.
        QTest::newRow("a dead IPv4 proxy") << text("127.0.0.1:7890") << QList<int>() << -1 << true << 2;
        QTest::newRow("a live IPv4 proxy") << text("127.0.0.1:7890") << QList<int>{7890} << -1 << false << 1;
        // The name stands for two loopback addresses, so two looks at both make 4 probes.
        QTest::newRow("dead localhost, both addresses twice")
            << text("localhost:7890") << QList<int>() << -1 << true << 4;
        // The live port is found within the first look, which keeps the count at 2 instead of 4.
        // The upper-case name shows that the host is matched without regard to case.
        QTest::newRow("localhost alive on IPv6 only")
            << text("LOCALHOST:7890") << QList<int>{-7890} << -1 << false << 2;
        QTest::newRow("IPv6 loopback") << text("[::1]:7890") << QList<int>() << -1 << true << 2;
        // Two entries name the same endpoint, which is probed once per look: 2 probes, not 4. The
        // scheme's case and the blank at the end do not matter.
        QTest::newRow("per protocol, one endpoint")
            << text("http=127.0.0.1:1;HTTPS=127.0.0.1:1 ") << QList<int>() << -1 << true << 2;
        // Probe 0 is refused and probe 1 finds a listener, as with a program that is just
        // restarting, so the proxy counts as active.
        QTest::newRow("alive by the second look") << text("127.0.0.1:7890") << QList<int>() << 1 << false << 2;
        // A value that cannot be fully read as loopback endpoints is reported as not inactive
        // without a probe. This holds for the remote host, unknown scheme and bad port rows too.
        QTest::newRow("an empty last entry") << text("127.0.0.1:7890;") << QList<int>() << -1 << false << 0;
        QTest::newRow("a remote host") << text("10.0.0.1:7890") << QList<int>() << -1 << false << 0;
        QTest::newRow("socks") << text("socks=127.0.0.1:1080") << QList<int>() << -1 << true << 2;
        QTest::newRow("another scheme") << text("gopher=127.0.0.1:70") << QList<int>() << -1 << false << 0;
        QTest::newRow("port 0") << text("127.0.0.1:0") << QList<int>() << -1 << false << 0;
        QTest::newRow("port 65536") << text("127.0.0.1:65536") << QList<int>() << -1 << false << 0;
        // The number would be 80, a valid port, but more than five digits are refused whatever
        // their value.
        QTest::newRow("six digits") << text("127.0.0.1:000080") << QList<int>() << -1 << false << 0;
    }
    void inactivity()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(QList<int>, live);
        QFETCH(int, liveFromProbe);
        std::set<Endpoint> listening;
        for (const int port : live) {
            // Port 7890 enters both the IPv6 and the IPv4 endpoint, while -7890 enters the IPv6
            // one alone.
            listening.insert({true, quint16(std::abs(port))});
            if (port > 0)
                listening.insert({false, quint16(port)});
        }
        ManualClock clock;
        int probes = 0;
        // The address is taken by value so that the coroutine owns it. The counters and the set
        // are captured by reference, so they must outlive the task, which is awaited before this
        // function ends.
        const RefusalProbe probe = [&](QHostAddress address, quint16 port) -> QCoro::Task<bool> {
            // The count is read before it is raised, so probes are numbered from 0. Without the
            // first test, -1 would make every port listen from the start.
            const bool everything = liveFromProbe >= 0 && probes >= liveFromProbe;
            ++probes;
            co_return !everything && !listening.count({address.protocol() == QAbstractSocket::IPv6Protocol, port});
        };
        const Completion<bool> answer = test::startTask(windowsManualProxyIsInactive(clock, value, probe));
        // Some rows settle at once, others stop at the delay. Advancing the clock before that
        // timer exists would not wake it, and the final wait would hang.
        test::spinUntil([&] { return answer.isSettled() || clock.pendingTimers() > 0; });
        clock.advance(refusalRecheckDelay);
        QTEST(test::runTask(answer.wait()), "inactive");
        QTEST(probes, "probes");
    }

    void theRecheckWaitsItsDelay()
    {
        ManualClock clock;
        int probes = 0;
        const RefusalProbe probe = [&](QHostAddress, quint16) -> QCoro::Task<bool> {
            ++probes;
            co_return true;
        };
        const Completion<bool> answer =
            test::startTask(windowsManualProxyIsInactive(clock, QStringLiteral("127.0.0.1:7890"), probe));
        // One millisecond short of the delay the second probe must not have run yet. The next
        // millisecond completes the delay and brings the count to 2.
        clock.advance(refusalRecheckDelay - 1ms);
        QCOMPARE(probes, 1);
        clock.advance(1ms);
        QCOMPARE(probes, 2);
        QVERIFY(test::runTask(answer.wait()));
    }

    void realSocketsTellARefusalFromAListener()
    {
        ManualClock clock;
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        // The listener does not have to accept anything: the system completes the connection from
        // the listen queue, which is enough to show that the port is in use.
        QVERIFY(!test::runTask(_connectionRefused(clock, QHostAddress::LocalHost, listener.serverPort())));
        QVERIFY(test::runTask(_connectionRefused(clock, QHostAddress::LocalHost, closedPort(QHostAddress::LocalHost))));
    }

    // On a machine without IPv6 nothing can listen on ::1; that must not
    // make a dead "localhost" proxy look alive.
    void aMissingIPv6LoopbackCountsAsRefused()
    {
        ManualClock clock;
        // Answers no for IPv6 whatever the test machine really has, so the result does not depend
        // on where the test runs.
        const AddressPresence noIPv6 = [](const QHostAddress &address) {
            return address.protocol() != QAbstractSocket::IPv6Protocol;
        };
        QVERIFY(test::runTask(_connectionRefused(clock, QHostAddress::LocalHostIPv6, 7890, noIPv6)));
        int answered = 0;
        const RefusalProbe probe = [&clock, &answered, noIPv6](QHostAddress address,
                                                               quint16 port) -> QCoro::Task<bool> {
            // Counting after the await means that answered tells finished probes, not started
            // ones.
            const bool refused = co_await _connectionRefused(clock, address, port, noIPv6);
            ++answered;
            co_return refused;
        };
        const quint16 port = closedPort(QHostAddress::LocalHost);
        const Completion<bool> answer =
            test::startTask(windowsManualProxyIsInactive(clock, QStringLiteral("localhost:%1").arg(port), probe));
        // Real sockets need the event loop to turn. The first look covers two addresses, so both
        // answers must be in before the clock may move to the second look.
        QVERIFY(test::spinUntil([&] { return answered == 2; }));
        clock.advance(refusalRecheckDelay);
        // The second look uses real sockets again, and runTask waits for them before the locals
        // captured by the probe go away.
        QVERIFY(test::runTask(answer.wait()));
    }
};

// Supplies a main with a QCoreApplication, whose event loop the sockets need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestProxyValues)
#include "test_proxy_values.moc"
