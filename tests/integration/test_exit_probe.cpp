#include <loopback_tunnel.h>
#include <probe_server.h>
#include <run_task.h>
#include <test_signer.h>

#include <core/probes/exit_probe.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>
#include <support/http_client.h>

#include <build_settings.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// One fixed moment for the whole run. Grants expire an hour after it and are parsed as of the same
// moment, so a slow run cannot make one expire while it is parsed.
const QDateTime now = QDateTime::currentDateTimeUtc();

// Both expectations are erased first and set again just for a non-empty argument. An empty string
// thus gives a grant without that expectation, not one that expects an empty value.
ProxyProfile grantExpecting(const QString &address, const QString &country)
{
    auto object = grantObject(QStringLiteral("node-1"), QStringLiteral("device-1"), now.addSecs(3600));
    object.erase("expected_egress_ip");
    object.erase("expected_country_code");
    if (!address.isEmpty())
        object["expected_egress_ip"] = address.toStdString();
    if (!country.isEmpty())
        object["expected_country_code"] = country.toStdString();
    return ProxyProfile::fromJson(object, QStringLiteral("node-1"), QStringLiteral("device-1"), now);
}

// The core's exit probe listener as the probe sees it: a tunnel that takes
// the probe hosts to `probe`.
void routeProbeHosts(LoopbackTunnel &tunnel, const ProbeServer &probe)
{
    for (const QString &host : ProbeServer::hostNames())
        tunnel.route(host.toUtf8(), probe.port());
}

// Joins the text and the flag, so that a single QCOMPARE covers both and a right message with a
// wrong flag still fails.
struct ExitFailure {
    QString message;
    bool exitFailure = false;
    bool operator==(const ExitFailure &) const = default;
};

// Turns a CoreFailure into a value and lets other exceptions through. A probe that succeeds yields
// the "<no failure>" text with a false flag, so a missing failure shows up as an ordinary
// mismatch.
ExitFailure failureOfExit(QCoro::Task<ConnectionEvidence> task)
{
    try {
        runTask(std::move(task), 10s);
    } catch (const CoreFailure &failure) {
        return {failure.message, failure.exitFailure};
    }
    return {QStringLiteral("<no failure>"), false};
}

} // namespace

namespace QTest {
// QCOMPARE prints mismatches through QTest::toString. The specialization has to be declared before
// the first comparison of this type, or the generic template would already have been instantiated.
template<>
char *toString(const ExitFailure &failure)
{
    return QTest::toString(QStringLiteral("%1 (exitFailure %2)").arg(failure.message).arg(failure.exitFailure));
}
} // namespace QTest

class ExitProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // The whole path: the core's listener, the trace host's name in the
    // tunnel request and in TLS, the peer address it echoes.
    void matchingExitGivesEvidence()
    {
        ManualClock clock;
        ProbeServer probe;
        LoopbackTunnel tunnel;
        routeProbeHosts(tunnel, probe);
        const ConnectionEvidence evidence = runTask(probeExit(
            clock, grantExpecting(QStringLiteral("127.0.0.1"), QStringLiteral("US")), tunnel.port(), nullptr, 8080));
        QCOMPARE(evidence.exitAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(evidence.exitCountry(), QStringLiteral("US"));
        QVERIFY(evidence.verified());
        QCOMPARE(evidence.localProxyPort(), std::optional(8080));
        // The clock does not move during the probe, so the elapsed time is zero; the expected 1
        // shows that the latency is reported as at least one millisecond.
        QCOMPARE(evidence.latencyMs(), std::optional(1));
        const QByteArray exitHost(build::exitProbeHost);
        // The whole list is compared, so exactly one tunnel was requested, and by host name rather
        // than by address.
        QCOMPARE(tunnel.destinations, QList<QByteArray>{exitHost + ":443"});
        QCOMPARE(probe.server().requests().last().path, QByteArray("/cdn-cgi/trace"));
        QCOMPARE(probe.server().requests().last().headers.value("host"), exitHost);
    }

    void callersClientIsLeftOpen()
    {
        ManualClock clock;
        ProbeServer probe;
        LoopbackTunnel tunnel;
        routeProbeHosts(tunnel, probe);
        // A client that is passed in remains the caller's to close. The other tests pass nullptr.
        HttpClient client(clock, ProxyChoice::loopbackHttpProxy, tunnel.port());
        runTask(probeExit(clock, grantExpecting(QStringLiteral("127.0.0.1"), {}), tunnel.port(), &client, {}));
        QVERIFY(!client.isClosed());
    }

    void traceAnswers_data()
    {
        QTest::addColumn<QString>("expectedAddress");
        QTest::addColumn<QString>("expectedCountry");
        QTest::addColumn<QByteArray>("ip");      // empty: the connection's peer address
        QTest::addColumn<QByteArray>("country"); // empty: no loc line
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("failure"); // empty: verified evidence
        const QString loopback = QStringLiteral("127.0.0.1");
        const QString us = QStringLiteral("US");
        const QString mismatch = QStringLiteral("实际出口与已签名授权中的预期出口不符，已停止连接");
        const QString noExitData = QStringLiteral("实际 HTTPS 可达，但没有取得有效出口数据");
        const QString badStatus = QStringLiteral("实际 HTTPS 验证返回异常");
        QTest::newRow("another address") << "203.0.113.10" << us << QByteArray() << QByteArray("US") << 200 << 0
                                         << mismatch;
        // The address matches here, so a wrong country alone is enough to refuse the exit.
        QTest::newRow("another country") << loopback << "DE" << QByteArray() << QByteArray("US") << 200 << 0
                                         << mismatch;
        // Upper case and written-out zeros on one side, the short form on the other: the two are
        // compared as addresses and not as text. The evidence keeps the short form that the trace
        // sent.
        QTest::newRow("IPv6 written differently") << "2001:0DB8:0:0:0:0:0:1" << QString() << QByteArray("2001:db8::1")
                                                  << QByteArray("US") << 200 << 0 << QString();
        // A grant may name just one of the two. Matching that one gives verified evidence, and the
        // address is reported as seen.
        QTest::newRow("only a country granted")
            << QString() << us << QByteArray("198.51.100.7") << QByteArray("US") << 200 << 0 << QString();
        // The address matches, yet an answer without a country counts as having no usable exit
        // data.
        QTest::newRow("no loc line") << loopback << us << QByteArray() << QByteArray() << 200 << 0 << noExitData;
        QTest::newRow("ip is no address")
            << QString() << us << QByteArray("1.2.3") << QByteArray("US") << 200 << 0 << noExitData;
        // 16384 bytes is the largest answer accepted. The next row adds one byte to the same trace
        // and is refused.
        QTest::newRow("16384 bytes") << loopback << us << QByteArray() << QByteArray("US") << 200 << 16384 << QString();
        QTest::newRow("16385 bytes") << loopback << us << QByteArray() << QByteArray("US") << 200 << 16385
                                     << QStringLiteral("出口探测响应异常");
        // Another success status is not enough: 204 is refused in the same way as the redirect
        // below.
        QTest::newRow("204") << loopback << us << QByteArray() << QByteArray("US") << 204 << 0 << badStatus;
        QTest::newRow("302 is not followed")
            << loopback << us << QByteArray() << QByteArray("US") << 302 << 0 << badStatus;
    }

    void traceAnswers()
    {
        QFETCH(QString, expectedAddress);
        QFETCH(QString, expectedCountry);
        QFETCH(QByteArray, ip);
        QFETCH(QByteArray, country);
        QFETCH(int, status);
        QFETCH(int, size);
        QFETCH(QString, failure);
        ManualClock clock;
        ProbeServer probe;
        LoopbackTunnel tunnel;
        routeProbeHosts(tunnel, probe);
        probe.trace.ip = ip.isEmpty() ? std::nullopt : std::optional(ip);
        probe.trace.country = country;
        // Leaves the loc line out altogether when there is no country, instead of sending it with
        // an empty value.
        probe.trace.withLoc = !country.isEmpty();
        probe.trace.status = status;
        probe.trace.paddedTo = size;
        auto task = probeExit(clock, grantExpecting(expectedAddress, expectedCountry), tunnel.port(), nullptr, 8080);
        if (!failure.isEmpty()) {
            // Each failing row must also carry the exit flag, not just its message.
            QCOMPARE(failureOfExit(std::move(task)), (ExitFailure{failure, true}));
            return;
        }
        const ConnectionEvidence evidence = runTask(std::move(task));
        QVERIFY(evidence.verified());
        QCOMPARE(evidence.exitAddress(), ip.isEmpty() ? QStringLiteral("127.0.0.1") : QString::fromUtf8(ip));
    }

    void grantWithoutExpectedExitIsNotVerified()
    {
        ManualClock clock;
        ProbeServer probe;
        LoopbackTunnel tunnel;
        routeProbeHosts(tunnel, probe);
        const ConnectionEvidence evidence =
            runTask(probeExit(clock, grantExpecting({}, {}), tunnel.port(), nullptr, std::nullopt));
        // The grant names no exit, so there is nothing to match. The probe still succeeds and
        // reports what it saw, but with verified set to false.
        QCOMPARE(evidence, ConnectionEvidence(QStringLiteral("127.0.0.1"), QStringLiteral("US"), false, {}, {}));
    }

    // Each failure on the way reaches the user as its own text, and at once:
    // the manual clock never moves here, so none waits for the deadline.
    void transportFailures_data()
    {
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<LoopbackTunnel::Fault>("fault");
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<QString>("failure");
        QTest::newRow("certificate of an unknown authority")
            << true << LoopbackTunnel::Fault::none << false << QStringLiteral("出口探测 TLS 校验失败");
        QTest::newRow("proxy closes the tunnel request")
            << false << LoopbackTunnel::Fault::closeConnect << false
            << QStringLiteral("经过该节点的实际 HTTPS 无法建立，未确认连接");
        QTest::newRow("response breaks off") << false << LoopbackTunnel::Fault::none << true
                                             << QStringLiteral("经过该节点的实际 HTTPS 响应中断，未确认连接");
    }

    void transportFailures()
    {
        QFETCH(bool, untrusted);
        QFETCH(LoopbackTunnel::Fault, fault);
        QFETCH(bool, cutShort);
        QFETCH(QString, failure);
        ManualClock clock;
        // The certificate's issuer is chosen when the server is built. The tunnel fault and the
        // broken-off answer are set afterwards, but still before the probe starts.
        ProbeServer probe(untrusted ? Issuer::unknownAuthority : Issuer::testAuthority);
        LoopbackTunnel tunnel;
        routeProbeHosts(tunnel, probe);
        tunnel.fault = fault;
        probe.trace.cutShort = cutShort;
        QCOMPARE(failureOfExit(
                     probeExit(clock, grantExpecting(QStringLiteral("127.0.0.1"), {}), tunnel.port(), nullptr, 8080)),
                 (ExitFailure{failure, true}));
    }

    void stalledAnswerTimesOutAtTheDeadline()
    {
        ManualClock clock;
        ProbeServer probe;
        LoopbackTunnel tunnel;
        routeProbeHosts(tunnel, probe);
        probe.trace.hang = true;
        const Completion<ConnectionEvidence> done =
            startTask(probeExit(clock, grantExpecting(QStringLiteral("127.0.0.1"), {}), tunnel.port(), nullptr, 8080));
        QVERIFY(spinUntil([&] { return probe.server().requestCount() == 1; }));
        clock.advance(11999ms);
        QVERIFY(!done.isSettled());
        clock.advance(1ms);
        QVERIFY(done.isSettled());
        QCOMPARE(failureOfExit(done.wait()),
                 (ExitFailure{QStringLiteral("经过该节点的实际 HTTPS 请求超时，未确认连接"), true}));
    }
};

QTEST_GUILESS_MAIN(ExitProbeTest)
#include "test_exit_probe.moc"
