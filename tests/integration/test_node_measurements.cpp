/*
 * Checks the probes behind a node measurement one at a time: the reader for SOCKS5 replies, the
 * latency client and its two-attempt sample, the single node probe and the download sample.
 * Requests go through a loopback tunnel, which stands where a core's port would be, to a local
 * probe server whose answers each test sets beforehand. Tests that depend on real delays use
 * SystemClock; tests of limits use ManualClock, and wait for a request to arrive before they move
 * it. Failures of several kinds are turned into text so that one table column can hold any
 * outcome.
 */
#include <loopback_tunnel.h>
#include <probe_server.h>
#include <run_task.h>

#include <core/measurements/node_measurements.h>
#include <core/probes/node_latency_client.h>
#include <core/probes/probe_timeout.h>
#include <core/probes/socks_handshake.h>
#include <manual_clock.h>
#include <model/failures/core_failure.h>
#include <support/http_client.h>

#include <build_settings.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// A probe server behind a tunnel that stands for a core instance's port.
struct ProbedNode {
    // Declared before the tunnel, so that the server the routes lead to is destroyed after it.
    ProbeServer probe;
    LoopbackTunnel tunnel;
    // Routes every probe host name to the one local server. The clients can then use the real host
    // names while the traffic stays on the loopback interface.
    ProbedNode()
    {
        for (const QString &host : ProbeServer::hostNames())
            tunnel.route(host.toUtf8(), probe.port());
    }
};

// The failure's text, whichever kind the probes raise; "ok" on success.
template<typename T>
QString outcomeText(QCoro::Task<T> task)
{
    // The two kinds with their own message are caught ahead of the general handler, which has just
    // what() to go by. The ten seconds given to runTask keep a task that hangs from blocking the
    // whole run.
    try {
        runTask(std::move(task), 10s);
    } catch (const CoreFailure &failure) {
        return failure.message;
    } catch (const ProbeTimeout &timeout) {
        return timeout.message;
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
    return QStringLiteral("ok");
}

// Wraps a value that is already there in the task that the reply reader awaits. An empty optional
// stands for the end of the stream.
QCoro::Task<std::optional<QByteArray>> ready(std::optional<QByteArray> chunk)
{
    co_return chunk;
}

// Lets a probe handler return the measured milliseconds unchanged, so that a test sees the value
// the probe itself worked out.
QCoro::Task<int> just(int value)
{
    co_return value;
}

const QUrl latencyUrl(QStringLiteral("https://%1/generate_204").arg(QString::fromUtf8(build::latencyProbeHost)));

} // namespace

class NodeMeasurementsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // The reply reader alone: where a reply ends, and how much it may hold
    // while its length is still open.
    void socksReplyLength_data()
    {
        // Each entry is delivered by one read, so the way the bytes are split decides what the
        // reader knows at each step.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("decidedAt"); // the reply's length is open until this many bytes arrived
        QTest::addColumn<QString>("outcome");
        const QString invalid = QStringLiteral("Invalid SOCKS5 response");
        // After 261 bytes the length is still open; the next byte makes it 262, which is the full
        // length, and the reply is accepted.
        QTest::newRow("262 bytes while open") << QList<QByteArray>{QByteArray(261, 'a'), "a"} << 262 << "262";
        // Here 263 bytes have arrived and the length would be known at 264. The next chunk would
        // complete the reply, so the expected failure shows that the reader gives up at 263
        // without it.
        QTest::newRow("263 bytes while open") << QList<QByteArray>{QByteArray(263, 'a'), "a"} << 264 << invalid;
        // All five bytes come in one chunk although the reply has four. The surplus makes it
        // invalid and is not cut off.
        QTest::newRow("more than the length") << QList<QByteArray>{QByteArray(5, 'a')} << 4 << invalid;
        QTest::newRow("stream ends first") << QList<QByteArray>{QByteArray(3, 'a')} << 4 << invalid;
    }

    void socksReplyLength()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, decidedAt);
        QFETCH(QString, outcome);
        // The lambda owns its copy of the chunks and takes one off at each call, which is why it
        // is mutable. Once none is left it reports the end of the stream.
        auto next = [chunks]() mutable {
            return ready(chunks.isEmpty() ? std::nullopt : std::optional(chunks.takeFirst()));
        };
        // Plays the part of a header parser: no answer while too few bytes are there, then the
        // full length of the reply.
        auto length = [decidedAt](const QByteArray &received) {
            return received.size() < decidedAt ? std::nullopt : std::optional<qsizetype>(decidedAt);
        };
        QString result;
        try {
            // The size is kept as text so that a successful read and an error message can be
            // compared with the same column.
            result = QString::number(runTask(_socksReply(next, length)).size());
        } catch (const HttpTransportError &error) {
            result = QString::fromUtf8(error.what());
        }
        QCOMPARE(result, outcome);
    }

    // What the latency client makes of a SOCKS5 server's replies.
    void socksReplies_data()
    {
        // An empty greeting or connect reply means that the tunnel keeps its own. Sizes are given
        // to QByteArray explicitly because the replies contain zero bytes, which would end a plain
        // string early.
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("connectReply");
        QTest::addColumn<QString>("outcome");
        // The server picks method 2, user name and password, which the client does not go along
        // with.
        QTest::newRow("user name required")
            << QByteArray("\x05\x02", 2) << QByteArray() << QStringLiteral("SOCKS5 negotiation failed");
        // The second byte is the reply code. Anything but zero means that the server did not open
        // the connection.
        QTest::newRow("tunnel refused") << QByteArray() << QByteArray("\x05\x05\x00\x01\0\0\0\0\0\0", 10)
                                        << QStringLiteral("SOCKS5 connection refused");
        // SOCKS5 defines the address types 1, 3 and 4. With 2 the length of the address is
        // unknown, so the reply cannot be read any further.
        QTest::newRow("address type 2") << QByteArray() << QByteArray("\x05\x00\x00\x02\0\0\0\0\0\0", 10)
                                        << QStringLiteral("Invalid SOCKS5 address type");
        // Four header bytes, a name length of zero and two port bytes make 7. The reader must stop
        // there instead of waiting for a name that is not coming.
        QTest::newRow("empty name is 7 bytes") << QByteArray() << QByteArray("\x05\x00\x00\x03\x00\x01\xbb", 7) << "ok";
        // Type 1 is an IPv4 address, so the reply ends after 4 + 4 + 2 = 10 bytes; the 300 sent
        // here are far too many.
        QTest::newRow("reply longer than its address")
            << QByteArray() << QByteArray("\x05\x00\x00\x01", 4) + QByteArray(296, '\0')
            << QStringLiteral("Invalid SOCKS5 response");
    }

    void socksReplies()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, connectReply);
        QFETCH(QString, outcome);
        SystemClock clock;
        ProbedNode node;
        if (!greeting.isEmpty())
            node.tunnel.socksGreetingReply = greeting;
        if (!connectReply.isEmpty())
            node.tunnel.socksConnectReply = connectReply;
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        // The sample makes two attempts and the tunnel gives both the same reply, so the text does
        // not depend on which attempt's failure is passed on.
        QCOMPARE(outcomeText(sampleNodeLatency(clock, *client, 3s)), outcome);
    }

    void otherDestinationsAreRefused_data()
    {
        // Each row departs from the permitted address in one part: the host, the port or the
        // scheme.
        QTest::addColumn<QUrl>("url");
        const QString host = QString::fromUtf8(build::latencyProbeHost);
        QTest::newRow("another host") << QUrl(QStringLiteral("https://%1/cdn-cgi/trace").arg(build::exitProbeHost));
        QTest::newRow("another port") << QUrl(QStringLiteral("https://%1:8443/generate_204").arg(host));
        QTest::newRow("plain http") << QUrl(QStringLiteral("http://%1/generate_204").arg(host));
    }

    void otherDestinationsAreRefused()
    {
        QFETCH(QUrl, url);
        SystemClock clock;
        ProbedNode node;
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        ProbeHandler<int> handler = [](const ProbeExchange &, ProbeBody &, int ms) { return just(ms); };
        QCOMPARE(outcomeText(requestNodeProbe<int>(clock, *client, url, handler, 3s)),
                 QStringLiteral("Unexpected node probe destination: ") + url.toString());
        // No connection at the tunnel shows that the address is checked before anything is opened.
        QCOMPARE(node.tunnel.connectionCount(), 0);
    }

    // Closing the client stops a tunnel that is still being opened, rather
    // than leaving the attempt to its deadline.
    void forceCloseStopsTheTunnelInFlight()
    {
        ManualClock clock;
        ProbedNode node;
        // The tunnel takes the request and does not answer it, which leaves the client in the
        // middle of opening.
        node.tunnel.fault = LoopbackTunnel::Fault::stall;
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        // The limit of 60 s is far beyond what the clock is moved by, so the attempt can end only
        // through the forced close.
        const Completion<int> done = startTask(sampleNodeLatency(clock, *client, 60s));
        // The tunnel has seen the destination, so the close below meets an opening that is really
        // under way.
        QVERIFY(spinUntil([&] { return node.tunnel.destinations.size() == 1; }));
        client->forceClose();
        // The first attempt has ended once only the pause before the second
        // is left on the clock.
        QVERIFY(spinUntil([&] { return clock.pendingTimers() == 1; }));
        // Ends the pause. The second attempt finds the client closed and fails without opening
        // another tunnel, hence the single connection below.
        clock.advance(100ms);
        std::optional<HttpTransportError::Kind> kind;
        try {
            runTask(done.wait());
        } catch (const HttpTransportError &error) {
            kind = error.kind;
        }
        QCOMPARE(kind, std::optional(HttpTransportError::Kind::closed));
        QCOMPARE(node.tunnel.connectionCount(), 1);
    }

    // The tunnel's TLS checks the probe host's certificate as usual.
    void latencyTunnelVerifiesTheCertificate()
    {
        SystemClock clock;
        // The certificate comes from an authority that initTestCase did not make trusted.
        ProbeServer probe(Issuer::unknownAuthority);
        LoopbackTunnel tunnel;
        tunnel.route(build::latencyProbeHost, probe.port());
        const auto client = createNodeLatencyClient(clock, tunnel.port());
        // Stays empty if the sample succeeds, so a missing error fails the comparison just as a
        // wrong one does.
        std::optional<HttpTransportError::Kind> kind;
        try {
            runTask(sampleNodeLatency(clock, *client, 3s));
        } catch (const HttpTransportError &error) {
            kind = error.kind;
        }
        QCOMPARE(kind, std::optional(HttpTransportError::Kind::tls));
        // The failure comes during the TLS handshake, so no request may have reached the server.
        QCOMPARE(probe.server().requestCount(), 0);
    }

    // Time that does not move between request and answer still counts as
    // one millisecond.
    void sameMillisecondAnswerTakesOne()
    {
        ManualClock clock;
        ProbedNode node;
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        ProbeHandler<int> handler = [](const ProbeExchange &, ProbeBody &, int ms) { return just(ms); };
        // The clock is not moved at all, so the measured time is 0 ms and has to be raised to 1.
        QCOMPARE(runTask(requestNodeProbe<int>(clock, *client, latencyUrl, handler, 3s)), 1);
    }

    // The answer that failed never lends its (shorter) time to the sample.
    void failedAttemptLeavesTheOthersTime_data()
    {
        QTest::addColumn<QList<LatencyAnswer>>("answers");
        const LatencyAnswer withBody{.body = "oops"};
        // The one valid answer in each row. Its delay is real time, which is why the test uses the
        // system clock.
        const LatencyAnswer slow{.delay = 150ms};
        const LatencyAnswer wrongStatus{.status = 200};
        QTest::newRow("first has a body") << QList<LatencyAnswer>{withBody, slow};
        QTest::newRow("second has a body") << QList<LatencyAnswer>{slow, withBody};
        QTest::newRow("first is no 204") << QList<LatencyAnswer>{wrongStatus, slow};
    }

    void failedAttemptLeavesTheOthersTime()
    {
        QFETCH(QList<LatencyAnswer>, answers);
        SystemClock clock;
        ProbedNode node;
        node.probe.latencyAnswers = answers;
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        const int latency = runTask(sampleNodeLatency(clock, *client, 3s));
        // The failed answer comes without a delay, so a value under 150 would mean that its time
        // had been taken for the sample.
        QVERIFY2(latency >= 150, qPrintable(QString::number(latency)));
    }

    void bothAttemptsFailing_data()
    {
        QTest::addColumn<QList<LatencyAnswer>>("answers");
        QTest::addColumn<QString>("failure");
        QTest::newRow("bodies") << QList<LatencyAnswer>{{.body = "a"}, {.body = "b"}}
                                << QStringLiteral("Google 204 延迟测试响应异常");
        // The two failures have different texts, and the expected one belongs to the status 200.
        // When both attempts fail, it is the second one's failure that is reported.
        QTest::newRow("body, then 200") << QList<LatencyAnswer>{{.body = "a"}, {.status = 200}}
                                        << QStringLiteral("Google 204 延迟测试返回异常");
    }

    void bothAttemptsFailing()
    {
        QFETCH(QList<LatencyAnswer>, answers);
        QFETCH(QString, failure);
        SystemClock clock;
        ProbedNode node;
        node.probe.latencyAnswers = answers;
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        QCOMPARE(outcomeText(sampleNodeLatency(clock, *client, 3s)), failure);
    }

    // The second attempt measures the request without the tunnel's set-up,
    // unless fresh connections were asked for.
    void secondAttemptReusesTheTunnel_data()
    {
        // Both rows make two requests. The option changes the number of tunnels they go through,
        // one shared or one each.
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<int>("tunnels");
        QTest::newRow("persistent") << false << 1;
        QTest::newRow("fresh connections") << true << 2;
    }

    void secondAttemptReusesTheTunnel()
    {
        QFETCH(bool, fresh);
        QFETCH(int, tunnels);
        SystemClock clock;
        ProbedNode node;
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        runTask(sampleNodeLatency(clock, *client, 3s, fresh));
        QCOMPARE(node.probe.server().requestCount(), 2);
        QCOMPARE(node.tunnel.connectionCount(), tunnels);
        // The tunnel is asked for the host by name, with the HTTPS port, and not for an address
        // that was looked up locally.
        QCOMPARE(node.tunnel.destinations.first(), QByteArray(build::latencyProbeHost) + ":443");
    }

    void latencyTimesOutPerAttempt()
    {
        ManualClock clock;
        ProbedNode node;
        // One hanging answer for each attempt, so that neither can end except by its limit.
        node.probe.latencyAnswers = {{.hang = true}, {.hang = true}};
        const auto client = createNodeLatencyClient(clock, node.tunnel.port());
        const Completion<int> done = startTask(sampleNodeLatency(clock, *client, 2900ms));
        QVERIFY(spinUntil([&] { return node.probe.server().requestCount() == 1; }));
        // Ends the first attempt. The pause of 100 ms starts after that, so it is moved past in a
        // step of its own.
        clock.advance(2900ms);
        clock.advance(100ms);
        QVERIFY(spinUntil([&] { return node.probe.server().requestCount() == 2; }));
        // The second attempt has the full 2900 ms again: it is still open after 2899 and ends with
        // the next one. A limit shared by both attempts would have run out before.
        clock.advance(2899ms);
        QVERIFY(!done.isSettled());
        clock.advance(1ms);
        QCOMPARE(outcomeText(done.wait()), QStringLiteral("HTTPS probe timed out"));
    }

    void downloadFailures_data()
    {
        QTest::addColumn<DownloadAnswer>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("announced length differs") << DownloadAnswer{.shape = DownloadAnswer::Shape::wrongLength}
                                                  << QStringLiteral("节点下载测速响应长度异常");
        QTest::newRow("one byte over, connection open")
            << DownloadAnswer{.shape = DownloadAnswer::Shape::oneByteTooMany}
            << QStringLiteral("节点下载测速超过流量上限");
        // No length is announced here, so the missing byte can be found only by counting what
        // arrived by the time the stream ended.
        QTest::newRow("one byte short") << DownloadAnswer{.shape = DownloadAnswer::Shape::noLengthOneShort}
                                        << QStringLiteral("节点下载测速数据不完整");
    }

    // The first two leave the connection open: only a check made as soon as
    // the head or the offending chunk arrived ends the download.
    void downloadFailures()
    {
        QFETCH(DownloadAnswer, answer);
        QFETCH(QString, failure);
        // This clock is not moved, so the limit of ten seconds cannot be what ends the download.
        ManualClock clock;
        ProbedNode node;
        node.probe.download = answer;
        // The download goes through the port as an HTTP proxy, unlike the latency client, which
        // speaks SOCKS5 to it.
        HttpClient client(clock, ProxyChoice::loopbackHttpProxy, node.tunnel.port());
        QCOMPARE(outcomeText(sampleNodeDownload(
                     clock, client, [](double) {}, 1000, 10s)),
                 failure);
    }

    void downloadTimesOut()
    {
        ManualClock clock;
        ProbedNode node;
        node.probe.download.hang = true;
        HttpClient client(clock, ProxyChoice::loopbackHttpProxy, node.tunnel.port());
        const Completion<double> done = startTask(sampleNodeDownload(
            clock, client, [](double) {}, 1000, 10s));
        // Waits for the request to arrive before the clock moves, so that the limit runs out on
        // the missing answer and not while the connection is being set up.
        QVERIFY(spinUntil([&] { return node.probe.server().requestCount() == 1; }));
        clock.advance(10s);
        QCOMPARE(outcomeText(done.wait()), QStringLiteral("节点下载测速超时"));
    }

    // On a clock that does not move no running sample falls due: the final
    // value is reported once and returned, bytes x 8 over one microsecond.
    void downloadReportsTheFinalValue_data()
    {
        // The sizes cover a full download, the smallest possible one and a body whose end is
        // marked only by the end of the stream.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<DownloadAnswer::Shape>("shape");
        QTest::newRow("2 MiB") << qint64(2097152) << DownloadAnswer::Shape::exact;
        QTest::newRow("one byte") << qint64(1) << DownloadAnswer::Shape::exact;
        QTest::newRow("no announced length") << qint64(5000) << DownloadAnswer::Shape::noLength;
    }

    void downloadReportsTheFinalValue()
    {
        QFETCH(qint64, bytes);
        QFETCH(DownloadAnswer::Shape, shape);
        ManualClock clock;
        ProbedNode node;
        node.probe.download.shape = shape;
        HttpClient client(clock, ProxyChoice::loopbackHttpProxy, node.tunnel.port());
        QList<double> reported;
        const double throughput = runTask(sampleNodeDownload(
            clock, client, [&](double value) { reported.append(value); }, bytes, 10s));
        // Bits per microsecond are the same as megabits per second, so with the time taken as one
        // microsecond no further scaling is needed: 1 byte gives 8, and 2097152 bytes give
        // 16777216.
        QCOMPARE(throughput, double(bytes) * 8);
        // Compares the whole list, so a second report of the same value would fail as well.
        QCOMPARE(reported, QList<double>{throughput});
        const RecordedRequest request = node.probe.server().requests().last();
        QCOMPARE(request.path, "/__down?bytes=" + QByteArray::number(bytes));
        // Asks for the body without compression, so that the bytes counted are the bytes that were
        // sent.
        QCOMPARE(request.headers.value("accept-encoding"), QByteArray("identity"));
    }
};

QTEST_GUILESS_MAIN(NodeMeasurementsTest)
#include "test_node_measurements.moc"
