/*
 * Drives ControllerApi against a scripted HTTPS server on loopback and checks what reaches the
 * server and which failure the caller gets. A Frame holds the manual clock, the server and a
 * signed-in api; a test queues answers, starts _request for a single send or _refreshRead for a
 * read with one retry, and compares the result with the requests recorded. Network I/O runs in
 * real time while limits and pauses run on the manual clock. Tests that depend on a limit
 * therefore wait for the request to arrive and let events run before they advance the clock.
 */
#include <run_task.h>
#include <test_ca.h>
#include <test_https_server.h>

#include <api/controller_api.h>
#include <manual_clock.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <map>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Expected for an address that has a path, query, fragment or user name besides the root, and for
// one without a scheme.
const QString exampleMessage = QStringLiteral("请输入管理端根地址，例如 https://controller.example.com:8443");

// Members are destroyed in reverse order, so the Frame lets go of the api before the server and
// the clock it was created with.
struct Frame {
    ManualClock clock;
    TestHttpsServer server;
    std::shared_ptr<ControllerApi> api;

    explicit Frame(TestHttpsServer::Tls tls = TestHttpsServer::Tls::on) : server(tls)
    {
        api = ControllerApi::create(clock, QStringLiteral("https://127.0.0.1:%1").arg(server.port()), {});
        signIn();
    }

    // Without an argument the session lasts an hour of the manual clock, far beyond the 20 s that
    // the longest test advances. Called again, it replaces the session or signs in a newly created
    // api.
    void signIn(QDateTime expiresAt = {})
    {
        api->restoreSession(Session{QStringLiteral("tok-123"), QStringLiteral("alice"),
                                    expiresAt.isValid() ? expiresAt : clock.now().addSecs(3600)});
    }
};

// Sends one request on a client of its own and waits for its answer. What
// the code under test had sent before it has then reached the server too, so
// the requests counted afterwards show all that was sent.
void sendSentinel(Frame &f)
{
    // This client has no session, hence the false for auth. It takes the next queued answer like
    // any other request, so a test that still has an answer waiting for the code under test must
    // queue one for the sentinel ahead of it.
    const auto sentinel = ControllerApi::create(f.clock, f.server.origin(), {});
    try {
        runTask(sentinel->_request("GET", QStringLiteral("/sentinel"), false));
    } catch (const ApiFailure &) {
        // Its answer does not matter, only that it came.
    }
}

QStringList requestedPaths(const TestHttpsServer &server)
{
    QStringList paths;
    for (const RecordedRequest &request : server.requests())
        paths << QString::fromLatin1(request.path);
    return paths;
}

// The transport outcomes kept apart below: a connection refused or reset, an answer that ends
// early or is not valid HTTP, and a limit that ran out.
const QString unreachableText = QStringLiteral("连接不到管理服务器，请检查地址和网络");
const QString brokenText = QStringLiteral("管理端 HTTP 连接异常");
const QString timeoutText = QStringLiteral("管理端请求超时，请稍后重试");

// A chunked answer whose first chunk-size line is not hexadecimal.
const QByteArray garbledChunkAnswer = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n";

// A TCP listener that is no TLS server: it answers a client hello with plain
// text, resets the connection at once or after the hello, or says nothing.
class BareListener : public QTcpServer {
public:
    enum class Act { plainText, resetAtAccept, resetAfterHello, silent };

    explicit BareListener(Act act)
    {
        // A listener that failed to listen reports port 0, and a test would go on against an
        // address nobody serves; the exception stops it here.
        if (!listen(QHostAddress::LocalHost))
            throw std::runtime_error("BareListener: cannot listen on 127.0.0.1");
        connect(this, &QTcpServer::newConnection, this, [this, act] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time. The sockets are children of the server and stay open until it is destroyed,
            // which is what keeps a silent connection silent.
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++accepted;
                if (act == Act::plainText)
                    socket->write("HTTP/1.1 400 Bad Request\r\n\r\n");
                if (act == Act::resetAtAccept)
                    resetConnection(*socket);
                // The first bytes to arrive are the TLS client hello, so the reset falls inside
                // the handshake and not before it.
                if (act == Act::resetAfterHello)
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] { resetConnection(*socket); });
            }
        });
    }

    // Lets a test see that the client has connected even though no HTTP request will ever be
    // recorded for it.
    int accepted = 0;
};

// Runs the task to its end and gives the message of its ApiFailure, or "<no failure>" when it
// succeeded, so that both outcomes can be compared as text.
template<typename T>
QString messageOf(QCoro::Task<T> task)
{
    return failureOf<ApiFailure>(std::move(task));
}

} // namespace

// Needed to use ScriptedResponse as a test data column in eachRequestGoesOutOnce_data.
Q_DECLARE_METATYPE(tavrin::test::ScriptedResponse)

class ControllerFrameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void origins_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("message");
        // An empty message means the origin is accepted.
        QTest::newRow("plain origin") << QStringLiteral("https://controller.example.com:8443") << QString();
        // Spaces around the address and a lone "/" as path are tolerated.
        QTest::newRow("root path, spaces") << QStringLiteral("  https://10.0.0.1/ ") << QString();
        QTest::newRow("path") << QStringLiteral("https://controller.example.com/api") << exampleMessage;
        QTest::newRow("query") << QStringLiteral("https://controller.example.com/?a=1") << exampleMessage;
        QTest::newRow("fragment") << QStringLiteral("https://controller.example.com/#x") << exampleMessage;
        QTest::newRow("user information") << QStringLiteral("https://bob@controller.example.com") << exampleMessage;
        // With no scheme at all the answer is the example address, not the message about HTTPS
        // that the wrong schemes below get.
        QTest::newRow("no authority") << QStringLiteral("controller.example.com") << exampleMessage;
        QTest::newRow("http loopback") << QStringLiteral("http://127.0.0.1:8080")
                                       << QStringLiteral("管理端必须使用 HTTPS；明文只允许本机调试");
        QTest::newRow("other scheme") << QStringLiteral("ftp://controller.example.com")
                                      << QStringLiteral("管理端必须使用 HTTPS；明文只允许本机调试");
    }

    void origins()
    {
        QFETCH(QString, origin);
        QFETCH(QString, message);
        ManualClock clock;
        QString got;
        try {
            // The origin is judged by create itself, before any request; got stays empty when
            // nothing is thrown.
            ControllerApi::create(clock, origin, {});
        } catch (const ApiFailure &failure) {
            got = failure.message;
        }
        QCOMPARE(got, message);
    }

    void sendsTheFrameHeadersAndCompactBody()
    {
        Frame f;
        f.server.enqueue(ScriptedResponse::json(200, R"({"ok":true})"));
        const Json answer = runTask(f.api->_request("POST", QStringLiteral("/v1/me/password"), true,
                                                    Json{{"current_password", "a"}, {"new_password", "b"}}));
        QCOMPARE(answer.dump(), std::string(R"({"ok":true})"));
        // value(0) gives an empty record when nothing arrived, so the comparisons fail instead of
        // reading past the end.
        const auto request = f.server.requests().value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/me/password"));
        QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
        // Compared byte for byte: the keys keep the order they were given in, and there is no
        // space between the tokens.
        QCOMPARE(request.body, QByteArray(R"({"current_password":"a","new_password":"b"})"));
    }

    void expiredSessionNeverLeavesTheMachine()
    {
        Frame f;
        f.signIn(f.clock.now()); // expiry not after now
        // The expired request must not use this answer up; the sentinel takes it instead. Had the
        // request gone out, it would have succeeded and reached the QFAIL.
        f.server.enqueue(ScriptedResponse::json(200, "{}"));
        try {
            runTask(f.api->_request("GET", QStringLiteral("/v1/catalog")));
            QFAIL("expected a failure");
        } catch (const ApiFailure &failure) {
            QCOMPARE(failure.message, QStringLiteral("会话已过期，请重新登录"));
            // No server sent this 401: the api reports it itself, with the same message and status
            // as a real 401 to an authenticated request.
            QCOMPARE(failure.status, 401);
        }
        sendSentinel(f);
        QCOMPARE(requestedPaths(f.server), QStringList{QStringLiteral("/sentinel")});
    }

    void statusMapping_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString password = QStringLiteral("/v1/me/password");
        const QString grants = QStringLiteral("/v1/connect/grants");
        const QString catalog = QStringLiteral("/v1/catalog");
        const QString login = QStringLiteral("/v1/auth/login");
        // A 401 reads differently by the auth flag: with a session it means the session is over,
        // without one that the login was refused.
        QTest::newRow("401 with auth") << catalog << true << 401 << QByteArray()
                                       << QStringLiteral("会话已过期，请重新登录");
        QTest::newRow("401 login") << login << false << 401 << QByteArray()
                                   << QStringLiteral("登录失败，请检查账号和密码");
        // On the password path a 403 and a 400 are about the passwords entered; the same statuses
        // on other paths get the general texts.
        QTest::newRow("403 password") << password << true << 403 << QByteArray() << QStringLiteral("当前密码不正确");
        QTest::newRow("403 other") << grants << true << 403 << QByteArray()
                                   << QStringLiteral("当前账号无此权限，或节点当前不可连接");
        QTest::newRow("400 password") << password << true << 400 << QByteArray()
                                      << QStringLiteral("新密码不符合要求，或与当前密码相同");
        QTest::newRow("400 other") << catalog << true << 400 << QByteArray()
                                   << QStringLiteral("管理端请求失败（HTTP 400）");
        QTest::newRow("404") << catalog << true << 404 << QByteArray()
                             << QStringLiteral("管理端未提供该功能，或资源已不存在");
        // These two rows share their message with the pending credential, so the text cannot tell
        // them apart; the exception type does, and the test checks it below.
        QTest::newRow("409 grants, other error") << grants << true << 409 << QByteArray(R"({"error":"x"})")
                                                 << QStringLiteral("节点正在准备连接权限，请稍后重试");
        QTest::newRow("409 grants, not JSON")
            << grants << true << 409 << QByteArray("<html>") << QStringLiteral("节点正在准备连接权限，请稍后重试");
        QTest::newRow("409 other") << password << true << 409 << QByteArray()
                                   << QStringLiteral("当前状态已变更，请刷新后重试");
        QTest::newRow("429") << catalog << true << 429 << QByteArray() << QStringLiteral("操作太频繁，请稍后再试");
        QTest::newRow("500") << catalog << true << 500 << QByteArray() << QStringLiteral("管理端请求失败（HTTP 500）");
        QTest::newRow("302 not followed")
            << catalog << true << 302 << QByteArray() << QStringLiteral("管理端请求失败（HTTP 302）");
    }

    void statusMapping()
    {
        QFETCH(QString, path);
        QFETCH(bool, auth);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Frame f;
        // The redirect points back at this same server, so following it would show up as a second
        // request in the count at the end.
        auto response = status == 302 ? ScriptedResponse::redirect(302, f.server.origin().toUtf8() + "/elsewhere")
                                      : ScriptedResponse::json(status, body);
        f.server.enqueue(response);
        try {
            runTask(f.api->_request("POST", path, auth, Json::object()));
            QFAIL("expected a failure");
        } catch (const CredentialPending &) {
            QFAIL("only the exact pending error means the credential is pending");
        } catch (const ApiFailure &failure) {
            QCOMPARE(failure.message, message);
            QCOMPARE(failure.status, status);
        }
        // One request per call: _request neither retries a failed status nor follows a redirect.
        QCOMPARE(f.server.requestCount(), 1);
    }

    void credentialPendingIsItsOwnFailure()
    {
        Frame f;
        // The pending case is recognised by status 409 together with this exact error text. The
        // text shown to the user is a different one, so a change of the server's wording would
        // turn this into an ordinary ApiFailure.
        f.server.enqueue(ScriptedResponse::json(409, R"({"error":"正在等待节点安装设备凭据，请稍后重试"})"));
        try {
            runTask(f.api->_request("POST", QStringLiteral("/v1/connect/grants"), true, Json::object()));
            QFAIL("expected a failure");
        } catch (const CredentialPending &failure) {
            QCOMPARE(failure.message, QStringLiteral("节点正在准备连接权限，请稍后重试"));
            QCOMPARE(failure.status, 409);
        }
    }

    void bodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // compact JSON, or the failure message
        // A 200 without a body counts as an empty object, not as bad data.
        QTest::newRow("empty body") << QByteArray() << QStringLiteral("{}");
        // 1.0 stays a floating-point number and 1 an integer through parsing and dumping; the
        // spaces around the object are ignored.
        QTest::newRow("object") << QByteArray(R"( {"a": 1.0, "b": 1} )") << QStringLiteral(R"({"a":1.0,"b":1})");
        // Valid JSON, but refused because the top level must be an object.
        QTest::newRow("array") << QByteArray("[1]") << QStringLiteral("管理端返回的数据格式无效");
        QTest::newRow("not JSON") << QByteArray("hello") << QStringLiteral("管理端返回的数据格式无效");
        // The byte 0xff occurs nowhere in UTF-8, so the body is refused although its JSON
        // structure is complete.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}") << QStringLiteral("管理端返回的数据格式无效");
    }

    void bodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        Frame f;
        f.server.enqueue(ScriptedResponse::json(200, body));
        // Holds either the dumped answer or the failure message, which lets one column describe
        // both outcomes.
        QString got;
        try {
            got = QString::fromStdString(runTask(f.api->_request("GET", QStringLiteral("/v1/me/usage"))).dump());
        } catch (const ApiFailure &failure) {
            got = failure.message;
        }
        QCOMPARE(got, result);
    }

    void bodySizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: 2097152 bytes pass and 2097153 do not.
        QTest::newRow("exactly 2 MiB") << 2 * 1024 * 1024 << true;
        QTest::newRow("one byte more") << 2 * 1024 * 1024 + 1 << false;
    }

    void bodySizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        Frame f;
        QByteArray body = "{\"pad\":\"";
        // The opening part is 8 bytes and the closing quote and brace are 2, so for 2097152 bytes
        // this adds 2097142 times "x". The body remains valid JSON, and its size is the only
        // possible reason for a refusal.
        body += QByteArray(size - body.size() - 2, 'x');
        body += "\"}";
        QCOMPARE(body.size(), size);
        f.server.enqueue(ScriptedResponse::json(200, body));
        const QString message = messageOf(f.api->_request("GET", QStringLiteral("/v1/catalog")));
        QCOMPARE(message, accepted ? QStringLiteral("<no failure>") : QStringLiteral("管理端响应超过允许大小"));
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<int>("limitMs"); // a limit on the clock that has to pass first, or 0
        const QString tls = QStringLiteral("管理端 TLS 验证失败，请核对证书和域名");
        QTest::newRow("refused") << "refused" << unreachableText << true << 0;
        // The one row that is not transient. The listener answers the client hello in plain text,
        // so the handshake fails on its content and not on a lost connection.
        QTest::newRow("TLS") << "tls" << tls << false << 0;
        QTest::newRow("reset at accept") << "reset at accept" << unreachableText << true << 0;
        QTest::newRow("reset in the TLS handshake") << "reset after hello" << unreachableText << true << 0;
        QTest::newRow("reset after the request") << "reset" << unreachableText << true << 0;
        QTest::newRow("closed before the head") << "drop" << brokenText << true << 0;
        QTest::newRow("not HTTP") << "garbage" << brokenText << true << 0;
        QTest::newRow("cut body") << "cut" << brokenText << true << 0;
        QTest::newRow("garbled chunk size") << "garbled chunk" << brokenText << true << 0;
        // The listener accepts the TCP connection but never answers the hello, so the 9 s cover
        // the TLS handshake too.
        QTest::newRow("connection not open within 9 s") << "silent listener" << timeoutText << true << 9000;
        QTest::newRow("nothing for 12 s after the request") << "hang" << timeoutText << true << 12000;
        QTest::newRow("10 s between chunks") << "stall" << timeoutText << true << 10000;
    }

    void transportFailures()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        QFETCH(bool, transient);
        QFETCH(int, limitMs);
        Frame f;
        std::unique_ptr<BareListener> listener;
        // Causes that need a peer without TLS. The others keep the Frame's HTTPS server, except
        // "refused", which gets a port of its own below.
        const std::map<QString, BareListener::Act> listenerActs = {
            {"tls", BareListener::Act::plainText},
            {"reset at accept", BareListener::Act::resetAtAccept},
            {"reset after hello", BareListener::Act::resetAfterHello},
            {"silent listener", BareListener::Act::silent},
        };
        if (const auto act = listenerActs.find(cause); act != listenerActs.end()) {
            listener = std::make_unique<BareListener>(act->second);
            f.api =
                ControllerApi::create(f.clock, QStringLiteral("https://127.0.0.1:%1").arg(listener->serverPort()), {});
            // The session belongs to the api object, so the new one has to be signed in before an
            // authenticated request can leave.
            f.signIn();
        }
        if (cause == "refused") {
            // Listening and closing again yields a port number that nobody serves, so connecting
            // to it is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            f.api = ControllerApi::create(f.clock, QStringLiteral("https://127.0.0.1:%1").arg(port), {});
            f.signIn();
        }
        ScriptedResponse response = ScriptedResponse::json(200, "{}");
        response.hang = cause == "hang";
        // "drop" and "reset" both end the connection before the head; resetOnDrop alone makes the
        // difference between a clean close and a reset, which the client reports with different
        // messages.
        response.dropBeforeHead = cause == "drop" || cause == "reset";
        response.resetOnDrop = cause == "reset";
        // The body "{}" has two bytes, so stopping after one leaves the answer shorter than
        // announced; -1 leaves it whole.
        response.dropAfterBodyBytes = cause == "cut" ? 1 : -1;
        if (cause == "garbage")
            response.raw = "NOT HTTP AT ALL\r\n\r\n";
        if (cause == "garbled chunk")
            response.raw = garbledChunkAnswer;
        if (cause == "stall") {
            response.chunks = {"{", "}"};
            response.chunkDelay = 60s; // the second chunk never comes in this test's lifetime
        }
        // Queued once: a request sent a second time would get a 404.
        f.server.enqueue(response);

        // A QCoro task starts running when it is called, so the request is already under way while
        // the test waits below.
        auto request = f.api->_request("GET", QStringLiteral("/v1/catalog"));
        if (limitMs > 0) {
            // The limit must be running before the clock moves. The silent listener never gets as
            // far as an HTTP request, so there an accepted connection is the sign to go on.
            QVERIFY(spinUntil([&] { return f.server.requestCount() == 1 || (listener && listener->accepted > 0); }));
            // Gives the client time to take in what has arrived. For "stall" that is the first
            // chunk, from which the 10 s count.
            runEventsFor();
            // Pins the limit to the millisecond: for 9000 the request must still be running at
            // 8999 and fail at 9000.
            f.clock.advance(Milliseconds(limitMs - 1));
            runEventsFor(50ms);
            QVERIFY(!request.isReady());
            f.clock.advance(1ms);
        }
        try {
            runTask(std::move(request));
            QFAIL("expected a failure");
        } catch (const ApiFailure &failure) {
            QCOMPARE(failure.message, message);
            // The cast on a pointer gives null for any other type, so this compares the failure's
            // class with the column without throwing.
            QCOMPARE(dynamic_cast<const TransientTransportFailure *>(&failure) != nullptr, transient);
        }
    }

    // The transport never sends a request again on its own: a POST whose
    // answer is lost reaches the server once, a read twice (its one retry).
    void eachRequestGoesOutOnce_data()
    {
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<QString>("message");
        // Starts from a good answer and applies one change, so each row differs from a success in
        // just the way its name says.
        const auto broken = [](auto change) {
            ScriptedResponse response = ScriptedResponse::json(200, R"({"ok":true})");
            change(response);
            return response;
        };
        QTest::newRow("closed before the head")
            << broken([](ScriptedResponse &r) { r.dropBeforeHead = true; }) << brokenText;
        QTest::newRow("reset before the head") << broken([](ScriptedResponse &r) {
            r.dropBeforeHead = true;
            r.resetOnDrop = true;
        }) << unreachableText;
        // With 0 the head arrives complete and the connection closes before the first body byte.
        QTest::newRow("closed after the head")
            << broken([](ScriptedResponse &r) { r.dropAfterBodyBytes = 0; }) << brokenText;
        // Cuts the 11-byte body {"ok":true} after its third byte.
        QTest::newRow("closed mid-body") << broken([](ScriptedResponse &r) { r.dropAfterBodyBytes = 3; }) << brokenText;
        QTest::newRow("reset mid-body") << broken([](ScriptedResponse &r) {
            r.dropAfterBodyBytes = 3;
            r.resetOnDrop = true;
        }) << unreachableText;
        QTest::newRow("garbled chunk size")
            << broken([](ScriptedResponse &r) { r.raw = garbledChunkAnswer; }) << brokenText;
    }

    void eachRequestGoesOutOnce()
    {
        QFETCH(ScriptedResponse, response);
        QFETCH(QString, message);
        // Every request gets the same broken answer, so an unwanted resend would not change the
        // message; the request count is what reveals it.
        const auto always = [response](const RecordedRequest &) { return response; };
        {
            Frame f;
            f.server.setHandler(always);
            QCOMPARE(messageOf(f.api->_request("POST", QStringLiteral("/v1/me/password"), true,
                                               Json{{"current_password", "a"}, {"new_password", "b"}})),
                     message);
            runEventsFor(100ms); // a resend would have arrived by now
            QCOMPARE(f.server.requestCount(), 1);
        }
        {
            // A new Frame, so the count starts again from zero for the read.
            Frame f;
            f.server.setHandler(always);
            auto read = f.api->_refreshRead(QStringLiteral("/v1/catalog"));
            QVERIFY(spinUntil([&] { return f.server.requestCount() >= 1; }));
            // The first failure has to reach the client before the clock moves, because the 300 ms
            // pause starts only then. Advanced too early, the clock would leave the retry waiting.
            runEventsFor();
            f.clock.advance(300ms);
            QCOMPARE(messageOf(std::move(read)), message);
            runEventsFor(100ms);
            // Two is the ceiling: the retry fails in the same way and the read gives up, reporting
            // the failure to its caller.
            QCOMPARE(f.server.requestCount(), 2);
        }
    }

    void readRetriesOnceAfterAPause()
    {
        Frame f;
        // Answers are handed out in order of arrival: the read's first attempt, the sentinel, then
        // the retry. A retry that came before the sentinel would take the wrong answer.
        f.server.enqueue(ScriptedResponse::json(503, ""));
        f.server.enqueue(ScriptedResponse::json(200, "{}")); // the sentinel's
        f.server.enqueue(ScriptedResponse::json(200, R"({"items":[]})"));
        auto read = f.api->_refreshRead(QStringLiteral("/v1/catalog"));
        QVERIFY(spinUntil([&] { return f.server.requestCount() == 1; }));
        runEventsFor();
        f.clock.advance(299ms);
        // At 299 ms no retry may have gone out. The sentinel's arrival right behind the first read
        // proves it without relying on a wait in real time.
        sendSentinel(f);
        QCOMPARE(requestedPaths(f.server), QStringList({QStringLiteral("/v1/catalog"), QStringLiteral("/sentinel")}));
        f.clock.advance(1ms);
        QCOMPARE(runTask(std::move(read)).dump(), std::string(R"({"items":[]})"));
        // The first attempt, the sentinel and the retry.
        QCOMPARE(f.server.requestCount(), 3);
    }

    void readFailures_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        QTest::newRow("503 twice") << 503 << 503 << 2 << QStringLiteral("管理端请求失败（HTTP 503）");
        // The 200 queued as second answer would turn a retry into a success, so both the message
        // and the count show that none took place.
        QTest::newRow("500 is not retried") << 500 << 200 << 1 << QStringLiteral("管理端请求失败（HTTP 500）");
        QTest::newRow("404 is not retried") << 404 << 200 << 1 << QStringLiteral("管理端未提供该功能，或资源已不存在");
    }

    void readFailures()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, requests);
        QFETCH(QString, message);
        Frame f;
        f.server.enqueue(ScriptedResponse::json(first, ""));
        f.server.enqueue(ScriptedResponse::json(second, "{}"));
        auto read = f.api->_refreshRead(QStringLiteral("/v1/catalog"));
        QVERIFY(spinUntil([&] { return f.server.requestCount() == 1; }));
        runEventsFor();
        // Rows without a retry get the pause as well; it shows that none follows even once the
        // time for it has come.
        f.clock.advance(300ms);
        QCOMPARE(messageOf(std::move(read)), message);
        QCOMPARE(f.server.requestCount(), requests);
    }

    void readBudgetCoversBothAttempts()
    {
        Frame f;
        const auto silent = ScriptedResponse::silent();
        f.server.enqueue(silent);
        f.server.enqueue(silent);
        auto read = f.api->_refreshRead(QStringLiteral("/v1/usage"));
        QVERIFY(spinUntil([&] { return f.server.requestCount() == 1; }));
        runEventsFor();
        // A single jump past the first attempt's limit. The failure is noticed at 15 s, so the
        // pause runs from there and the second attempt starts at 15.3 s.
        f.clock.advance(15s); // first attempt: no head
        runEventsFor();
        f.clock.advance(300ms);
        QVERIFY(spinUntil([&] { return f.server.requestCount() == 2; }));
        runEventsFor();
        // 15 s, 0.3 s, 4.699 s and the last 1 ms add up to 20 s. The second attempt thus gets only
        // 4.7 s, far less than the 12 s a silent server is allowed in transportFailures, so it is
        // the budget for the whole read that ends it.
        f.clock.advance(4699ms);
        runEventsFor(50ms);
        f.clock.advance(1ms); // 20 s after the start
        QCOMPARE(messageOf(std::move(read)), QStringLiteral("管理端请求超时，请稍后重试"));
    }

    void closeEndsEverything()
    {
        Frame f;
        const auto silent = ScriptedResponse::silent();
        f.server.enqueue(silent);
        auto inFlight = f.api->_refreshRead(QStringLiteral("/v1/catalog"));
        QVERIFY(spinUntil([&] { return f.server.requestCount() == 1; }));
        f.api->close();
        // The read ends at once with the connection error. The clock has not moved, so neither a
        // timeout nor a pause before a retry is involved.
        QCOMPARE(messageOf(std::move(inFlight)), QStringLiteral("管理端 HTTP 连接异常"));
        // Closing also drops the connection itself, which the server notices a little later in
        // real time.
        QVERIFY(spinUntil([&] { return f.server.openConnectionCount() == 0; }));

        // After close both kinds of request fail with that same message and send nothing.
        QCOMPARE(messageOf(f.api->_request("GET", QStringLiteral("/v1/catalog"))),
                 QStringLiteral("管理端 HTTP 连接异常"));
        QCOMPARE(messageOf(f.api->_refreshRead(QStringLiteral("/v1/catalog"))), QStringLiteral("管理端 HTTP 连接异常"));
        // The sentinel uses an api of its own, which the close does not affect. Finding it
        // directly behind the first read shows that neither a retry nor the two later calls
        // reached the server.
        sendSentinel(f);
        QCOMPARE(requestedPaths(f.server), QStringList({QStringLiteral("/v1/catalog"), QStringLiteral("/sentinel")}));
    }
};

// Runs on a QCoreApplication, which provides the event loop for sockets and coroutines without
// needing a display.
QTEST_GUILESS_MAIN(ControllerFrameTest)
#include "test_controller_frame.moc"
