/*
 * Runs the update client's check against scripted HTTPS servers on the loopback and compares what
 * comes back: an offered release, no update, or the exact failure text. Most tests queue one
 * answer on an UpdateOrigin, start its client's check and reduce the result to a string with
 * outcomeOf, so data rows can state the whole expectation as text. Rows hold functions rather than
 * finished answers where the answer needs metadata, since that is signed for a server that exists
 * once the test body runs. Client and metadata share one ManualClock, so time limits pass without
 * real waiting. Answers must be queued before the check starts.
 */
#include <model/failures/software_update_failure.h>
#include <update/software_update_client.h>
#include <update/update_transport.h>

#include <manual_clock.h>
#include <run_task.h>
#include <signed_release.h>
#include <test_ca.h>
#include <test_https_server.h>
#include <test_signer.h>

#include <QTest>

#include <functional>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

using Response = std::function<ScriptedResponse(const QByteArray &metadata)>;

// Used both as the client's own version and, in one test, as the published one. `offered` is
// higher in its patch and build parts.
const QString runningVersion = QStringLiteral("0.4.17+44");
const QString offered = QStringLiteral("0.4.18+45");
// The path expected at the server whatever path the origin was given with.
const QString metadataPath = QStringLiteral("/v1/client/releases/windows-x64.json");

// The texts are compared whole, so rewording a message in the client fails the rows that expect
// it.
const QString notPublishedText = QStringLiteral("当前平台暂未发布在线更新。");
const QString compressedText = QStringLiteral("更新服务返回了无法校验的压缩响应。");
const QString tooLargeText = QStringLiteral("更新清单超过允许大小。");
const QString networkText = QStringLiteral("无法读取在线更新，请检查网络后重试。");
const QString timeoutText = QStringLiteral("读取在线更新超时，请重试。");
const QString unsupportedText = QStringLiteral("此构建没有启用应用内更新。");
const QString update = QStringLiteral("update ") + offered;

// Builds the text for statuses that get no wording of their own, such as 204 or 403.
QString statusText(int status)
{
    return QStringLiteral("更新服务返回 HTTP %1。").arg(status);
}

// An update origin on a loopback server, and a client of it.
struct UpdateOrigin {
    // The order of these members matters: the client's constructor takes the clock and the
    // server's origin, so both must exist first, and destruction in reverse order ends the client
    // before them.
    ManualClock clock;
    TestHttpsServer server;
    SoftwareUpdateClient client;

    // `path` is appended to the server's origin as it stands; left empty, the client gets the bare
    // origin.
    explicit UpdateOrigin(const QString &path = {})
        : client(clock, server.origin() + path, TestSigner::publicKeyText(), runningVersion)
    {
    }

    // The metadata of `version`, signed, padded to `size` bytes when given.
    QByteArray metadata(const QString &version = offered, std::optional<qsizetype> size = std::nullopt)
    {
        // The payload is dated by the manual clock the client also uses, so the machine's real
        // date plays no part in the outcome.
        const auto payload = releasePayload(server.origin(), version, clock.now());
        return signedReleaseMetadata(QByteArray::fromStdString(payload.dump()), std::nullopt, size);
    }
};

// "update <version>", "no update", or the text the check fails with.
QString outcomeOf(QCoro::Task<std::optional<SoftwareUpdateRelease>> check)
{
    // Nothing but SoftwareUpdateFailure is turned into text. Another exception type leaves this
    // function and fails the test instead of passing as an outcome.
    try {
        const auto release = runTask(std::move(check));
        return release ? QStringLiteral("update ") + release->version() : QStringLiteral("no update");
    } catch (const SoftwareUpdateFailure &failure) {
        return failure.message;
    }
}

// A 200 answer sent as the bytes written, without a length: the body ends
// when the connection closes.
ScriptedResponse undeclared(const QByteArray &body)
{
    ScriptedResponse response;
    // With no content-length and no chunked coding, the reader cannot know the size beforehand and
    // has to count what arrives.
    response.raw = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nconnection: close\r\n\r\n" + body;
    return response;
}

// updateGet's exchange, shared so that the test's task runner can hand it over.
QCoro::Task<std::shared_ptr<HttpExchange>> sharedGet(HttpClient &client, QUrl url, std::optional<HttpByteRange> range,
                                                     bool revalidate)
{
    // `client` is taken by reference and used after the coroutine may have suspended, so it must
    // outlive the task. The caller here runs the task to its end while holding the client.
    co_return std::shared_ptr<HttpExchange>(co_await updateGet(client, std::move(url), std::move(range), revalidate));
}

} // namespace

// Qt Test keeps table cells as QVariant, so a type used in addColumn and QFETCH has to be known to
// the metatype system.
Q_DECLARE_METATYPE(Response)
Q_DECLARE_METATYPE(std::optional<tavrin::HttpByteRange>)

class SoftwareUpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test function, so the test authority is in place
    // before a client opens a TLS connection.
    void initTestCase() { trustTestCertificateAuthority(); }

    // Both rows expect the same request path: a path in the configured origin, here "/base/", must
    // not end up in front of the metadata path.
    void checkAsksForThisPlatformOnceAndRevalidates_data()
    {
        QTest::addColumn<QString>("originPath");
        QTest::newRow("bare origin") << "";
        QTest::newRow("origin with a path") << "/base/";
    }

    // Queues one valid release, then looks at the release the check returns and at the request the
    // server recorded for it.
    void checkAsksForThisPlatformOnceAndRevalidates()
    {
        QFETCH(QString, originPath);
        UpdateOrigin origin(originPath);
        origin.server.enqueue(ScriptedResponse::json(200, origin.metadata()));
        const auto release = runTask(origin.client.check());
        QVERIFY(release);
        QCOMPARE(release->version(), offered);
        // The release carries the origin as the client reports it, not the string passed to the
        // constructor, which differs in the row with a path.
        QCOMPARE(release->source(), origin.client.origin());
        // Checked before first() is called on the list, which needs at least one request.
        QCOMPARE(origin.server.requestCount(), 1);
        const RecordedRequest request = origin.server.requests().first();
        QCOMPARE(request.method, "GET");
        QCOMPARE(QString::fromLatin1(request.path), metadataPath);
        // Asking for identity keeps the server from compressing the body; an answer that is
        // compressed all the same is refused, as the gzip and br rows show.
        QCOMPARE(request.headers.value("accept-encoding"), "identity");
        QCOMPARE(request.headers.value("cache-control"), "no-cache");
        QVERIFY(!request.headers.contains("range"));
    }

    // Range ends are inclusive, as in HTTP: {0, 99} becomes "bytes=0-99", which is 100 bytes, and
    // a missing end leaves the header open, as in "bytes=100-".
    void requestHeadersFollowRangeAndRevalidation_data()
    {
        QTest::addColumn<std::optional<HttpByteRange>>("range");
        QTest::addColumn<QByteArray>("rangeHeader");
        QTest::addColumn<bool>("revalidate");
        const std::optional<HttpByteRange> whole;
        QTest::newRow("whole, revalidated") << whole << QByteArray() << true;
        QTest::newRow("whole, cached copy allowed") << whole << QByteArray() << false;
        QTest::newRow("range, revalidated")
            << std::optional(HttpByteRange{100, std::nullopt}) << QByteArray("bytes=100-") << true;
        QTest::newRow("range, cached copy allowed")
            << std::optional(HttpByteRange{0, 99}) << QByteArray("bytes=0-99") << false;
    }

    void requestHeadersFollowRangeAndRevalidation()
    {
        QFETCH(std::optional<HttpByteRange>, range);
        QFETCH(QByteArray, rangeHeader);
        QFETCH(bool, revalidate);
        ManualClock clock;
        TestHttpsServer server;
        // The answer is 206 in all four rows, even without a range, because the test is about the
        // request sent and the refusal checked at the end.
        server.enqueue(ScriptedResponse::json(206, "{}"));
        const auto client = updateHttpClient(clock);
        const auto exchange = runTask(sharedGet(*client, QUrl(server.origin() + "/package.zip"), range, revalidate));
        QCOMPARE(exchange->status(), 206);
        const RecordedRequest request = server.requests().first();
        QCOMPARE(request.headers.value("accept-encoding"), "identity");
        // A missing header reads as an empty value, so an empty expectation means the header was
        // not sent.
        QCOMPARE(request.headers.value("cache-control"), revalidate ? QByteArray("no-cache") : QByteArray());
        QCOMPARE(request.headers.value("range"), rangeHeader);
        // updateGet hands over the 206 without complaint; it is requireUpdateOk that refuses it.
        // Code calling updateGet must therefore judge the status itself.
        QVERIFY_THROWS_EXCEPTION(SoftwareUpdateFailure, requireUpdateOk(*exchange));
    }

    // Publishes the very version that is running. An equal version gives an empty optional, not a
    // failure.
    void publishedReleaseNotNewerIsNoUpdate()
    {
        UpdateOrigin origin;
        origin.server.enqueue(ScriptedResponse::json(200, origin.metadata(runningVersion)));
        QCOMPARE(outcomeOf(origin.client.check()), "no update");
    }

    // Maps one server answer to one outcome per row. 404 and 410 share the text for an unpublished
    // platform, while other statuses, including the successful 204 and 206, are reported by
    // number.
    void answers_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("expected");
        // The inner lambda captures by value because the Response is kept in the test table and
        // called after this function has returned.
        const auto status = [](int code) {
            return Response([code](const QByteArray &) { return ScriptedResponse::json(code, "{}"); });
        };
        const auto coded = [](QByteArray coding) {
            return Response([coding](const QByteArray &metadata) {
                ScriptedResponse response = ScriptedResponse::json(200, metadata);
                // The body stays plain JSON and the header is merely added, so the refusal rests
                // on the declared coding and not on a failed decompression. "identity" passes.
                response.headers.append({"content-encoding", coding});
                return response;
            });
        };
        QTest::newRow("404") << status(404) << notPublishedText;
        QTest::newRow("410") << status(410) << notPublishedText;
        QTest::newRow("204") << status(204) << statusText(204);
        QTest::newRow("206") << status(206) << statusText(206);
        QTest::newRow("403") << status(403) << statusText(403);
        QTest::newRow("500") << status(500) << statusText(500);
        QTest::newRow("gzip") << coded("gzip") << compressedText;
        QTest::newRow("br") << coded("br") << compressedText;
        QTest::newRow("identity named") << coded("identity") << update;
        QTest::newRow("signed body with another key") << Response([](const QByteArray &metadata) {
            QByteArray broken = metadata;
            // Puts one extra character at the front of the signature's value. The signed payload
            // is unchanged and the JSON still parses, so the check gets as far as verifying the
            // signature.
            broken.replace("\"signature\":\"", "\"signature\":\"A");
            return ScriptedResponse::json(200, broken);
        }) << QStringLiteral("更新清单签名验证失败。");
        QTest::newRow("closed before the head") << Response([](const QByteArray &) {
            ScriptedResponse response;
            response.dropBeforeHead = true;
            return response;
        }) << networkText;
        QTest::newRow("closed in the body") << Response([](const QByteArray &metadata) {
            ScriptedResponse response = ScriptedResponse::json(200, metadata);
            // The connection closes after 10 bytes of a longer body. That must read as a network
            // failure, not as metadata that is short or malformed.
            response.dropAfterBodyBytes = 10;
            return response;
        }) << networkText;
    }

    void answers()
    {
        QFETCH(Response, response);
        QFETCH(QString, expected);
        UpdateOrigin origin;
        // The row's function gets metadata signed for this very origin; rows that answer with a
        // bare status ignore it.
        origin.server.enqueue(response(origin.metadata()));
        QCOMPARE(outcomeOf(origin.client.check()), expected);
        // Each check sends its request once, whatever became of it.
        runEventsFor(100ms);
        QCOMPARE(origin.server.requestCount(), 1);
    }

    // Runs the four redirect codes through the same test; each must surface as its own number, for
    // example "HTTP 307" in the text.
    void redirectsAreRefusedAndNeverFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("301") << 301;
        QTest::newRow("302") << 302;
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }

    void redirectsAreRefusedAndNeverFollowed()
    {
        QFETCH(int, status);
        UpdateOrigin origin;
        TestHttpsServer target;
        // The target offers valid metadata, so a client that followed the redirect would end with
        // an update instead of the status text.
        target.enqueue(ScriptedResponse::json(200, origin.metadata()));
        origin.server.enqueue(ScriptedResponse::redirect(status, (target.origin() + metadataPath).toLatin1()));
        QCOMPARE(outcomeOf(origin.client.check()), statusText(status));
        runEventsFor(100ms);
        // Counting connections as well as requests also catches a client that connects to the
        // target and then stops.
        QCOMPARE(target.connectionCount(), 0);
        QCOMPARE(target.requestCount(), 0);
    }

    // Checks the limit of 16384 bytes from both sides, with the length declared, sent in chunks or
    // left out: 16384 is still accepted and one byte more is refused.
    void metadataSizeIsCapped_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("expected");
        const Response declared([](const QByteArray &metadata) { return ScriptedResponse::json(200, metadata); });
        const Response inChunks([](const QByteArray &metadata) {
            ScriptedResponse response = ScriptedResponse::json(200, {});
            // Cuts the metadata into pieces of 4096 bytes: 16384 gives four chunks, and 16385
            // gives a fifth that holds a single byte, the one that crosses the limit.
            for (qsizetype at = 0; at < metadata.size(); at += 4096)
                response.chunks.append(metadata.mid(at, 4096));
            return response;
        });
        const Response notDeclared([](const QByteArray &metadata) { return undeclared(metadata); });
        // The declared length alone refuses it: the body is cut after 10
        // bytes, which the check never waits for.
        const Response declaredThenCut([](const QByteArray &metadata) {
            ScriptedResponse response = ScriptedResponse::json(200, metadata);
            response.dropAfterBodyBytes = 10;
            return response;
        });

        QTest::newRow("declared 16384") << declared << qsizetype(16384) << update;
        QTest::newRow("declared 16385") << declared << qsizetype(16385) << tooLargeText;
        QTest::newRow("declared 16385, cut short") << declaredThenCut << qsizetype(16385) << tooLargeText;
        QTest::newRow("in chunks 16384") << inChunks << qsizetype(16384) << update;
        QTest::newRow("in chunks 16385") << inChunks << qsizetype(16385) << tooLargeText;
        QTest::newRow("undeclared 16384") << notDeclared << qsizetype(16384) << update;
        QTest::newRow("undeclared 16385") << notDeclared << qsizetype(16385) << tooLargeText;
    }

    void metadataSizeIsCapped()
    {
        QFETCH(Response, response);
        QFETCH(qsizetype, size);
        QFETCH(QString, expected);
        UpdateOrigin origin;
        // The padded metadata is still signed, so at 16384 bytes the check succeeds and size is
        // the one thing that differs between paired rows.
        origin.server.enqueue(response(origin.metadata(offered, size)));
        QCOMPARE(outcomeOf(origin.client.check()), expected);
    }

    // Covers the two waits of a check: for the head of the answer, and for more of a body that has
    // begun.
    void eachWaitEndsAfter25Seconds_data()
    {
        QTest::addColumn<ScriptedResponse>("response");
        QTest::newRow("no answer") << ScriptedResponse::silent();
        ScriptedResponse stalled;
        // Promises 100 bytes and sends one. Holding the connection open matters, since closing it
        // would give the network failure instead of the timeout.
        stalled.raw = "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n{";
        stalled.holdOpen = true;
        QTest::newRow("body stalls") << stalled;
    }

    void eachWaitEndsAfter25Seconds()
    {
        QFETCH(ScriptedResponse, response);
        UpdateOrigin origin;
        origin.server.enqueue(response);
        // The check runs beside the test instead of being waited for, because the test has to move
        // the clock while the check is pending.
        Started check(origin.client.check());
        QVERIFY(spinUntil([&] { return origin.server.requestCount() == 1; }));
        // Lets what the server did send reach the client before virtual time moves, so that the
        // row with a stalled body is already reading the body.
        runEventsFor(200ms);
        origin.clock.advance(24s);
        runEventsFor(100ms);
        // 24 s must not end the wait; the next second, 25 in all, must.
        QVERIFY(!check.finished());
        origin.clock.advance(1s);
        QVERIFY(spinUntil([&] { return check.finished(); }));
        QCOMPARE(failureOf<SoftwareUpdateFailure>(check.done.wait()), timeoutText);
        // The check closed its client and with it the connection.
        QVERIFY(spinUntil([&] { return origin.server.openConnectionCount() == 0; }));
    }

    // Shows that the limit on reading the body covers the whole body and is not merely restarted
    // by each chunk.
    void bodyReadingEndsAfter25SecondsInAll()
    {
        UpdateOrigin origin;
        ScriptedResponse response = ScriptedResponse::json(200, {});
        response.chunks = {"{\"a\":", "1", "}"};
        response.chunkDelay = 400ms;
        origin.server.enqueue(response);
        Started check(origin.client.check());
        QVERIFY(spinUntil([&] { return origin.server.requestCount() == 1; }));
        // Each chunk comes 20 s after the one before, within the gap limit,
        // but the last one 40 s after reading began.
        for (int chunk = 0; chunk < 2; ++chunk) {
            // One turn takes 150 + 250 = 400 ms of real time, the same as the delay between
            // chunks, so the clock moves 20 s between two arrivals and not right at one.
            runEventsFor(150ms);
            origin.clock.advance(20s);
            runEventsFor(250ms);
        }
        QVERIFY(spinUntil([&] { return check.finished(); }));
        QCOMPARE(failureOf<SoftwareUpdateFailure>(check.done.wait()), timeoutText);
    }

    // A port nobody listens on gives the same text as a connection that breaks off.
    void refusedConnectionIsANetworkFailure()
    {
        ManualClock clock;
        QString closedOrigin;
        {
            // The server lives in this block only to obtain an origin; when it is destroyed its
            // port closes, and the client is created afterwards.
            TestHttpsServer gone;
            closedOrigin = gone.origin();
        }
        SoftwareUpdateClient client(clock, closedOrigin, TestSigner::publicKeyText(), runningVersion);
        QCOMPARE(outcomeOf(client.check()), networkText);
    }

    // Each row breaks one condition alone: a plain http origin with a valid version, or an https
    // origin with the version "dev".
    void unsupportedBuildAsksNothing_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("version");
        QTest::newRow("plain origin") << "http" << runningVersion;
        QTest::newRow("development version") << "https"
                                             << "dev";
    }

    void unsupportedBuildAsksNothing()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, version);
        ManualClock clock;
        // The server really speaks the scheme of the row, so a client that did try to connect
        // would succeed and be counted.
        TestHttpsServer server(scheme == "http" ? TestHttpsServer::Tls::off : TestHttpsServer::Tls::on);
        SoftwareUpdateClient client(clock, server.origin(), TestSigner::publicKeyText(), version);
        QCOMPARE(outcomeOf(client.check()), unsupportedText);
        runEventsFor(100ms);
        QCOMPARE(server.connectionCount(), 0);
    }
};

// The tests need an event loop but no GUI, so a core application is enough. The moc include below
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SoftwareUpdateCheckTest)
#include "test_software_update_check.moc"
