#include <core_rig.h>
#include <run_task.h>

#include <core/driver/connected_xray_stats.h>
#include <core/driver/desktop_xray.h>
#include <core/xray/loopback_ports.h>
#include <manual_clock.h>
#include <support/http_client.h>

#include <build_settings.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 mebibyte = 1048576;

// Connects the rig's driver in local proxy mode, moving the manual clock
// past the driver's readiness polls; answers the local HTTP port.
quint16 connectOn(ManualClock &clock, CoreRig &rig)
{
    const Completion<ConnectionEvidence> done = startTask(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
    for (int step = 0; step < 200 && !done.isSettled(); ++step) {
        QTest::qWait(15);
        clock.advance(100ms);
    }
    return quint16(runTask(done.wait()).localProxyPort().value());
}

std::optional<ConnectedXrayStats> sampleOf(CoreRig &rig)
{
    return runTask(rig.driver->sampleConnectedStats());
}

// Sends `request` through the core's local HTTP port and reads the whole answer.
void pushThrough(quint16 httpPort, const HttpRequest &request)
{
    HttpClient client(systemClock(), ProxyChoice::loopbackHttpProxy, httpPort);
    const auto exchange = client.start(request);
    runTask(exchange->waitForHead(5s, 10s));
    QCOMPARE(exchange->status(), 200);
    while (runTask(exchange->nextChunk(5s))) {
    }
}

int latencyRequests(CoreRig &rig)
{
    const auto requests = rig.probes.server().requests();
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [](const RecordedRequest &request) { return request.path == "/generate_204"; }));
}

// Moves the clock 10 ms at a time, letting real I/O run in between, until
// the server has seen `total` latency requests: the second attempt of a read
// waits 100 ms of the clock after the first one failed or answered.
void runLatencyAttempts(ManualClock &clock, CoreRig &rig, int total)
{
    for (Milliseconds moved{0}; latencyRequests(rig) < total && moved < 2s; moved += 10ms) {
        QTest::qWait(10);
        if (latencyRequests(rig) == total)
            break;
        clock.advance(10ms);
    }
    QCOMPARE(latencyRequests(rig), total);
}

// Takes the first sample and waits until its latency read has been stored.
int firstLatency(ManualClock &clock, CoreRig &rig)
{
    const auto first = sampleOf(rig);
    if (!first)
        return 0;
    runLatencyAttempts(clock, rig, 2);
    std::optional<int> latencyMs;
    spinUntil([&] {
        latencyMs = sampleOf(rig).value_or(ConnectedXrayStats{}).latencyMs;
        return latencyMs.has_value();
    });
    return latencyMs.value_or(0);
}

// A metrics listener that answers each connection with the next scripted
// bytes, and stays silent for an empty entry.
class ScriptedMetrics : public QTcpServer {
public:
    explicit ScriptedMetrics(QList<QByteArray> answers) : m_answers(std::move(answers))
    {
        listen(QHostAddress::LocalHost);
        QObject::connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                answerOnce(socket, m_answers.isEmpty() ? QByteArray() : m_answers.takeFirst());
        });
    }

private:
    static void answerOnce(QTcpSocket *socket, QByteArray answer)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
            if (!socket->peek(socket->bytesAvailable()).contains("\r\n\r\n") || answer.isEmpty())
                return;
            socket->write(answer);
            socket->disconnectFromHost();
        });
    }

    QList<QByteArray> m_answers;
};

QByteArray httpAnswer(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// The counters of the node outbound, both `bytes`, padded with spaces to `size`.
QByteArray countersBody(int bytes, qsizetype size = 0)
{
    const QByteArray json = "{\"stats\":{\"outbound\":{\"proxy\":{\"uplink\":" + QByteArray::number(bytes)
        + ",\"downlink\":" + QByteArray::number(bytes) + "}}}}";
    return json + QByteArray(std::max<qsizetype>(size - json.size(), 0), ' ');
}

// A latency read that a close failed between its two attempts still waits
// 100 ms of the clock before it ends; this lets it, so that nothing outlives
// the test's clock.
void letClosedReadsEnd(ManualClock &clock)
{
    runEventsFor();
    clock.advance(100ms);
    runEventsFor();
}

} // namespace

class ConnectedXraySamplerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // The first sample has nothing to compare with; the second sees the
    // mebibyte that went through the node in between, in its own direction.
    // A metrics answer that is not JSON never gives rates.
    void ratesFollowTheBytesThroughTheNode_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("badMetrics");
        QTest::newRow("download") << false << false;
        QTest::newRow("upload") << true << false;
        QTest::newRow("metrics not JSON") << false << true;
    }

    void ratesFollowTheBytesThroughTheNode()
    {
        QFETCH(bool, upload);
        QFETCH(bool, badMetrics);
        ManualClock clock;
        CoreRig rig(clock);
        rig.script.setRuns({RunScript{.badMetrics = badMetrics}});
        const quint16 httpPort = connectOn(clock, rig);

        const auto first = sampleOf(rig);
        QVERIFY(first);
        QCOMPARE(first->downlinkMbps, std::nullopt);
        QCOMPARE(first->uplinkMbps, std::nullopt);

        const QString host = QString::fromUtf8(upload ? build::exitProbeHost : build::downloadTestHost);
        if (upload)
            pushThrough(
                httpPort,
                {"POST", QUrl(QStringLiteral("https://%1/cdn-cgi/trace").arg(host)), {}, QByteArray(mebibyte, 'u')});
        else
            pushThrough(
                httpPort,
                {"GET", QUrl(QStringLiteral("https://%1/__down?bytes=%2").arg(host).arg(mebibyte)), {}, std::nullopt});
        clock.advance(2s);
        const auto second = sampleOf(rig);
        QVERIFY(second);
        if (badMetrics) {
            QCOMPARE(second->downlinkMbps, std::nullopt);
            QCOMPARE(second->uplinkMbps, std::nullopt);
            return;
        }
        const double pushed = double(mebibyte) * 8 / 2e6;
        const double carrying = (upload ? second->uplinkMbps : second->downlinkMbps).value_or(0);
        const double returning = (upload ? second->downlinkMbps : second->uplinkMbps).value_or(-1);
        QVERIFY2(qAbs(carrying - pushed) <= 0.05 * pushed, qPrintable(QString::number(carrying)));
        QVERIFY2(returning >= 0 && returning < 0.05 * pushed, qPrintable(QString::number(returning)));
    }

    // A reading the sampler cannot use gives no rates, and neither does the
    // next good one, which has nothing to compare with; the one after has.
    void unusableMetricsBreakTheRates_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: the listener stays silent
        QTest::addColumn<bool>("usable");
        QTest::newRow("65536 bytes") << httpAnswer("200 OK", countersBody(1000, 65536)) << true;
        QTest::newRow("65537 bytes") << httpAnswer("200 OK", countersBody(1000, 65537)) << false;
        QTest::newRow("status 404") << httpAnswer("404 Not Found", countersBody(1000)) << false;
        QTest::newRow("not UTF-8") << httpAnswer("200 OK", "{\"x\":\"\xff\"," + countersBody(1000).mid(1)) << false;
        QTest::newRow("silent for 2 s") << QByteArray() << false;
        QTest::newRow("nested past the depth limit") << httpAnswer(
            "200 OK", countersBody(1000).chopped(1) + ",\"x\":" + QByteArray(64, '[') + QByteArray(64, ']') + "}")
                                                     << false;
    }

    void unusableMetricsBreakTheRates()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, usable);
        ManualClock clock;
        ScriptedMetrics metrics({httpAnswer("200 OK", countersBody(0)), answer,
                                 httpAnswer("200 OK", countersBody(2000)), httpAnswer("200 OK", countersBody(3000))});
        ConnectedXraySampler sampler(clock, metrics.serverPort(), freeLoopbackPort());
        QVERIFY(runTask(sampler.sample()));

        QList<bool> rated;
        for (int step = 0; step < 3; ++step) {
            clock.advance(1s);
            const Completion<std::optional<ConnectedXrayStats>> done = startTask(sampler.sample());
            if (step == 0 && answer.isEmpty()) {
                runEventsFor();
                clock.advance(2s);
            }
            rated << runTask(done.wait()).value().downlinkMbps.has_value();
        }
        QCOMPARE(rated, (usable ? QList{true, true, true} : QList{false, false, true}));
        letClosedReadsEnd(clock);
    }

    // A latency is shown for 15 seconds after it was measured, and no longer
    // even while the next read still runs.
    void aLatencyOlderThanFifteenSecondsIsHidden()
    {
        ManualClock clock;
        CoreRig rig(clock);
        connectOn(clock, rig);
        const int latencyMs = firstLatency(clock, rig);
        QVERIFY(latencyMs >= 1);

        rig.probes.latencyAnswers = {{.hang = true}};
        clock.advance(15s);
        QCOMPARE(sampleOf(rig).value().latencyMs, std::optional(latencyMs));
        QVERIFY(spinUntil([&] { return latencyRequests(rig) == 3; }));
        clock.advance(1ms);
        QCOMPARE(sampleOf(rig).value().latencyMs, std::nullopt);
        runTask(rig.driver->stop());
        letClosedReadsEnd(clock);
    }

    // The next read starts 10 seconds after the last; when it fails, the
    // latency it would have replaced is no longer shown.
    void aFailedLatencyReadHidesTheLatency()
    {
        ManualClock clock;
        CoreRig rig(clock);
        connectOn(clock, rig);
        const Milliseconds firstReadStarted = clock.elapsed();
        const int latencyMs = firstLatency(clock, rig);
        QVERIFY(latencyMs >= 1);

        rig.probes.latencyAnswers = {{.status = 200}, {.status = 200}};
        clock.advance(firstReadStarted + 9999ms - clock.elapsed());
        QCOMPARE(sampleOf(rig).value().latencyMs, std::optional(latencyMs));
        runEventsFor(300ms);
        QCOMPARE(latencyRequests(rig), 2);
        clock.advance(1ms);
        QCOMPARE(sampleOf(rig).value().latencyMs, std::optional(latencyMs));
        runLatencyAttempts(clock, rig, 4);
        QVERIFY(spinUntil([&] { return !sampleOf(rig).value().latencyMs; }));
    }

    // One read at a time; a close ends the read in flight and every later
    // one. The driver's sampler lives exactly as long as its core.
    void aClosedSamplerAnswersNothing()
    {
        ManualClock clock;
        CoreRig rig(clock);
        QCOMPARE(sampleOf(rig), std::nullopt);
        connectOn(clock, rig);
        ConnectedXraySampler sampler(clock, rig.driver->metricsPort().value(), rig.driver->exitProbePort().value());

        const Completion<std::optional<ConnectedXrayStats>> inFlight = startTask(sampler.sample());
        QCOMPARE(runTask(sampler.sample()), std::nullopt);
        sampler.close();
        QCOMPARE(runTask(inFlight.wait()), std::nullopt);
        QCOMPARE(runTask(sampler.sample()), std::nullopt);

        QVERIFY(sampleOf(rig));
        const Completion<std::optional<ConnectedXrayStats>> stopped = startTask(rig.driver->sampleConnectedStats());
        runTask(rig.driver->stop());
        QCOMPARE(runTask(stopped.wait()), std::nullopt);
        QCOMPARE(sampleOf(rig), std::nullopt);
        letClosedReadsEnd(clock);
    }
};

QTEST_GUILESS_MAIN(ConnectedXraySamplerTest)

#include "test_connected_xray_sampler.moc"
