/*
 * Exercises a scripted test server with Qt's own network client and compares both ends of each
 * exchange: what the client makes of an answer, and what the server recorded of the request. A
 * test builds its server, gives it answers through the queue or a handler, sends requests through
 * a fresh QNetworkAccessManager and waits for the reply before it compares anything. Trust in the
 * test authority is process-wide state installed once before the first test. The data-driven tests
 * take their scripts from a matching table function.
 */
#include <run_task.h>
#include <test_ca.h>
#include <test_https_server.h>

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

#include <memory>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

using Reply = std::unique_ptr<QNetworkReply>;

// Takes ownership of the reply. The manager is also its QObject parent, so callers declare the
// result after the manager: it then dies first and the manager has nothing left to delete. A reply
// still running after 20 s is handed back as it is.
Reply finished(QNetworkReply *reply)
{
    spinUntil([reply] { return reply->isFinished(); }, 20s);
    return Reply(reply);
}

Reply get(QNetworkAccessManager &manager, const QString &url)
{
    return finished(manager.get(QNetworkRequest(QUrl(url))));
}

QByteArray pattern(qsizetype size)
{
    // Uninitialized is fine because the loop writes each byte before anyone reads one.
    QByteArray bytes(size, Qt::Uninitialized);
    // Seven letters per step repeats every 26 bytes, and i / 251 shifts the sequence by one more
    // letter every 251 bytes. Index 0 gives 'a', 1 gives 'h', and 251 gives 'q' where the plain
    // step would give 'p'. A block that is lost or lands in the wrong place is thus likely to
    // show.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Counts the entries of /proc/self/fd. QDir::System is needed for sockets and pipes, which are not
// regular files. Where that directory does not exist the result is 0, so the number means
// something on Linux only.
int openFileDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

// Lets the data tables below carry whole scripts as column values.
Q_DECLARE_METATYPE(tavrin::test::ScriptedResponse)

class HttpsFixtureTest : public QObject {
    Q_OBJECT

private slots:
    // Must come before any connection: apart from the test that swaps in the system roots, the
    // requests here set up no trust of their own.
    void initTestCase() { trustTestCertificateAuthority(); }

    void serverCertificateVerifiesForLoopbackNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ip") << "127.0.0.1" << true;
        QTest::newRow("dns") << "localhost" << true;
        QTest::newRow("other name") << "example.com" << false;
    }

    void serverCertificateVerifiesForLoopbackNames()
    {
        QFETCH(QString, host);
        QFETCH(bool, valid);
        const auto &authority = TestCertificateAuthority::instance();
        // Checks the chain directly, without a connection, with the server's certificate first and
        // its issuer after it. For the foreign name any error will do; the test does not pin down
        // which.
        const QList<QSslError> errors = QSslCertificate::verify({authority.serverCertificate, authority.ca}, host);
        QVERIFY2(errors.isEmpty() == valid, qPrintable(QDebug::toString(errors)));
    }

    void clientReceivesTheScriptedResponse()
    {
        TestHttpsServer server;
        auto response = ScriptedResponse::json(201, R"({"ok":true})");
        // Appended to the headers json() already set, so the content type checked below has to
        // survive next to it.
        response.headers.emplaceBack("X-Extra", "1");
        server.enqueue(response);
        QNetworkAccessManager manager;

        const Reply reply = get(manager, server.origin() + "/x");

        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->rawHeader("x-extra"), "1");
        QCOMPARE(reply->rawHeader("content-type"), "application/json");
        // The test sets no length; 11 is the byte count of {"ok":true}.
        QCOMPARE(reply->rawHeader("content-length"), "11");
        QCOMPARE(reply->readAll(), R"({"ok":true})");
    }

    void recordsRequestWithLowerCaseHeaderNames()
    {
        TestHttpsServer server;
        QSignalSpy received(&server, &TestHttpsServer::requestReceived);
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server.origin() + "/submit?a=1&b=two%20words"));
        request.setRawHeader("X-Trace-Id", "Abc");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");

        const Reply reply = finished(manager.post(request, R"({"n":1})"));

        QCOMPARE(received.size(), 1);
        // The signal's first argument is the request's position, 0 for the first, which is also
        // where it sits in requests().
        QCOMPARE(received.first().first().toInt(), 0);
        // value() yields an empty record if nothing was stored, so a lost request fails the
        // comparisons instead of reading out of range.
        const RecordedRequest recorded = server.requests().value(0);
        QCOMPARE(recorded.method, "POST");
        // The recorded path includes the query and keeps %20 encoded, just as it was sent.
        QCOMPARE(recorded.path, "/submit?a=1&b=two%20words");
        QCOMPARE(recorded.headers.value("x-trace-id"), "Abc");
        QCOMPARE(recorded.headers.value("content-type"), "application/json");
        QCOMPARE(recorded.headers.value("host"), "127.0.0.1:" + QByteArray::number(server.port()));
        QCOMPARE(recorded.body, R"({"n":1})");
    }

    void answersFromQueueThenHandlerThenNotFound()
    {
        TestHttpsServer server;
        server.enqueue(ScriptedResponse::json(201, "queued"));
        // Already in place for the first request, so "/a" shows that a queued answer wins over the
        // handler. The handler echoes the path, which proves that it saw the right request.
        server.setHandler([](const RecordedRequest &request) { return ScriptedResponse::json(202, request.path); });
        QNetworkAccessManager manager;
        const auto statusAndBody = [&](const QString &path) {
            const Reply reply = get(manager, server.origin() + path);
            return QString::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) + ' '
                + QString::fromUtf8(reply->readAll());
        };

        QCOMPARE(statusAndBody("/a"), "201 queued");
        QCOMPARE(statusAndBody("/b"), "202 /b");
        server.setHandler({});
        // With the queue used up and the handler cleared, a bare 404 remains. The trailing space
        // is the separator in front of an empty body.
        QCOMPARE(statusAndBody("/c"), "404 ");
    }

    void redirectPointsTheClientOnward()
    {
        TestHttpsServer server;
        server.enqueue(ScriptedResponse::redirect(302, "/next"));
        server.enqueue(ScriptedResponse::json(200, "{}"));
        QNetworkAccessManager manager;

        const Reply reply = get(manager, server.origin() + "/x");

        // The manager follows the redirect by itself, resolving "/next" against the first address,
        // so one reply stands for two requests and url() is the final one.
        QCOMPARE(reply->url().path(), "/next");
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.requests().value(1).path, "/next");
    }

    void sequentialRequestsShareOneConnection()
    {
        TestHttpsServer server;
        server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(200, "{}"); });
        QNetworkAccessManager manager;

        // Each reply is finished and destroyed before the next request starts. Overlapping
        // requests could make the manager open further connections.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(get(manager, server.origin() + "/x")->error(), QNetworkReply::NoError);

        QCOMPARE(server.requestCount(), 3);
        QCOMPARE(server.connectionCount(), 1);
        QCOMPARE(server.openConnectionCount(), 1);
    }

    void clientReconnectsAfterTheServerClosesConnections()
    {
        TestHttpsServer server;
        server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(200, "{}"); });
        QNetworkAccessManager manager;
        QCOMPARE(get(manager, server.origin() + "/x")->error(), QNetworkReply::NoError);

        server.closeAllConnections();
        QCOMPARE(server.openConnectionCount(), 0);

        QCOMPARE(get(manager, server.origin() + "/x")->error(), QNetworkReply::NoError);
        // connectionCount() is a running total that closing does not lower, unlike
        // openConnectionCount().
        QCOMPARE(server.connectionCount(), 2);
    }

    void delayedResponseArrivesWhole_data()
    {
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("minimumMs");
        ScriptedResponse chunked;
        chunked.chunks = {"al", "ph", "a!"};
        chunked.chunkDelay = 60ms;
        // Three chunks have two gaps of 60 ms, 120 ms together; asking for 100 leaves slack for
        // timers that fire early. The 150 ms head delay is held to 130 for the same reason.
        QTest::newRow("chunks") << chunked << QByteArray("alpha!") << 100;
        ScriptedResponse late;
        late.body = "late";
        late.headDelay = 150ms;
        QTest::newRow("head delay") << late << QByteArray("late") << 130;
    }

    void delayedResponseArrivesWhole()
    {
        QFETCH(ScriptedResponse, response);
        QFETCH(QByteArray, body);
        QFETCH(int, minimumMs);
        TestHttpsServer server;
        server.enqueue(response);
        QNetworkAccessManager manager;
        QElapsedTimer stopwatch;
        stopwatch.start();

        const Reply reply = get(manager, server.origin() + "/x");

        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // Holds for chunked scripts too: "al", "ph" and "a!" must be announced as 6 bytes before
        // the last of them is sent.
        QCOMPARE(reply->rawHeader("content-length"), QByteArray::number(body.size()));
        QCOMPARE(reply->readAll(), body);
        QVERIFY2(stopwatch.elapsed() >= minimumMs, qPrintable(QString::number(stopwatch.elapsed())));
    }

    void brokenResponsesFailTheClient_data()
    {
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        ScriptedResponse drop;
        drop.dropBeforeHead = true;
        QTest::newRow("drop before head") << drop << QNetworkReply::RemoteHostClosedError;
        ScriptedResponse cut;
        cut.body = "0123456789";
        // The client is promised 10 bytes and gets 4, so the close comes in the middle of a body
        // it still expects.
        cut.dropAfterBodyBytes = 4;
        QTest::newRow("drop inside body") << cut << QNetworkReply::RemoteHostClosedError;
        ScriptedResponse shortRaw;
        shortRaw.raw = "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\nabc";
        QTest::newRow("raw body shorter than its length") << shortRaw << QNetworkReply::RemoteHostClosedError;
        // Qt reads a head it cannot parse as a connection that broke.
        ScriptedResponse garbage;
        garbage.raw = "HTTP/1.1 banana\r\n\r\n";
        QTest::newRow("malformed status line") << garbage << QNetworkReply::RemoteHostClosedError;
    }

    void brokenResponsesFailTheClient()
    {
        QFETCH(ScriptedResponse, response);
        QFETCH(QNetworkReply::NetworkError, error);
        TestHttpsServer server;
        // A handler, not the queue: the client silently resends a request
        // whose connection closed before any answer, so every attempt must
        // break the same way.
        server.setHandler([response](const RecordedRequest &) { return response; });
        QNetworkAccessManager manager;

        const Reply reply = get(manager, server.origin() + "/x");

        QCOMPARE(reply->error(), error);
        // The resends make the exact count vary, so only the lower bound is checked.
        QVERIFY(server.requestCount() >= 1);
    }

    void rawBytesGoOutVerbatim()
    {
        TestHttpsServer server;
        ScriptedResponse response;
        response.raw = "HTTP/1.1 299 Made Up\r\nX-Raw: yes\r\nContent-Length: 3\r\n\r\nabc";
        server.enqueue(response);
        QNetworkAccessManager manager;

        const Reply reply = get(manager, server.origin() + "/x");

        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 299);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), "Made Up");
        QCOMPARE(reply->rawHeader("x-raw"), "yes");
        // The script names no such header, so finding one would mean that something was added to
        // the raw bytes.
        QVERIFY(!reply->hasRawHeader("connection"));
        QCOMPARE(reply->readAll(), "abc");
    }

    void clientWithoutTheTestCaFailsTheHandshake()
    {
        TestHttpsServer server;
        server.enqueue(ScriptedResponse::json(200, "{}"));
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server.origin() + "/x"));
        QSslConfiguration systemRootsOnly = QSslConfiguration::defaultConfiguration();
        systemRootsOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
        // Applies to this request alone; the process-wide default keeps the test authority for the
        // tests that follow.
        request.setSslConfiguration(systemRootsOnly);

        const Reply reply = finished(manager.get(request));

        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        // The handshake fails before any HTTP is sent, so the queued answer stays unused.
        QCOMPARE(server.requestCount(), 0);
    }

    void largeBodiesCrossIntactBothWays()
    {
        TestHttpsServer server;
        // The odd 17 and 5 bytes keep both sizes off block boundaries, so a short last piece has
        // to arrive as well.
        const QByteArray upload = pattern(3 * 1024 * 1024 + 17);
        const QByteArray download = pattern(6 * 1024 * 1024 + 5);
        ScriptedResponse response;
        response.body = download;
        server.enqueue(response);
        QNetworkAccessManager manager;

        QNetworkRequest request(QUrl(server.origin() + "/big"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");

        const Reply reply = finished(manager.post(request, upload));

        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->readAll() == download);
        QVERIFY(server.requests().value(0).body == upload);
    }

    void hangingRequestEndsWhenTheServerIsDestroyed()
    {
        auto server = std::make_unique<TestHttpsServer>();
        ScriptedResponse hang;
        hang.hang = true;
        server->setHandler([hang](const RecordedRequest &) { return hang; });
        QNetworkAccessManager manager;
        // Kept as a raw pointer until finished() takes it over. If a check fails before that, the
        // manager still deletes it as its parent.
        QNetworkReply *pending = manager.get(QNetworkRequest(QUrl(server->origin() + "/x")));
        QVERIFY(spinUntil([&] { return server->requestCount() == 1; }));
        // Expects the wait to time out: the request has arrived, yet 200 ms later there is still
        // no answer.
        QVERIFY(!spinUntil([pending] { return pending->isFinished(); }, 200ms));

        server.reset();
        const Reply reply = finished(pending);

        // finished() also returns at its time limit, so this tells a reply that ended from one
        // that still hangs.
        QVERIFY(reply->isFinished());
        QVERIFY(reply->error() != QNetworkReply::NoError);
    }

    void manyClosedConnectionsLeaveNoSocketsBehind()
    {
        TestHttpsServer server;
        ScriptedResponse closing;
        // Makes every exchange use a new connection, so the number of exchanges equals the number
        // of sockets opened.
        closing.headers = {{"connection", "close"}};
        server.setHandler([closing](const RecordedRequest &) { return closing; });
        QNetworkAccessManager manager;
        const auto exchangeAndSettle = [&](int count) {
            for (int i = 0; i < count; ++i)
                QCOMPARE(get(manager, server.origin() + "/x")->error(), QNetworkReply::NoError);
            QVERIFY(spinUntil([&] { return server.openConnectionCount() == 0; }));
            // Objects released with deleteLater() keep their descriptors until the deferred
            // deletion runs, so it is forced here before anything is counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // The first exchange lets the network stack open its lasting descriptors.
        exchangeAndSettle(1);
        const int descriptorsBefore = openFileDescriptors();

        exchangeAndSettle(200);

        // One warm-up exchange plus 200 more.
        QCOMPARE(server.connectionCount(), 201);
#ifdef Q_OS_LINUX
        // A leak of one socket per connection would add about 200 descriptors; the margin of 2
        // only absorbs unrelated ones.
        QVERIFY2(openFileDescriptors() <= descriptorsBefore + 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(descriptorsBefore).arg(openFileDescriptors())));
#else
        Q_UNUSED(descriptorsBefore);
#endif
    }

    void plainServerSpeaksHttp()
    {
        TestHttpsServer server(TestHttpsServer::Tls::off);
        server.enqueue(ScriptedResponse::json(200, "plain"));
        QNetworkAccessManager manager;

        // With TLS off the scheme in origin() changes as well, so tests can build addresses the
        // same way for both modes.
        QVERIFY(server.origin().startsWith("http://127.0.0.1:"));
        const Reply reply = get(manager, server.origin() + "/x");

        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), "plain");
    }
};

// Provides a main() with a QCoreApplication, which Qt's networking needs, and requires no display.
QTEST_GUILESS_MAIN(HttpsFixtureTest)
#include "test_https_fixture.moc"
