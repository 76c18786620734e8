#include <run_task.h>
#include <test_ca.h>
#include <test_https_server.h>

#include <manual_clock.h>
#include <support/curl_library.h>
#include <support/http_client.h>
#include <support/loop_turn_budget.h>

#include <build_settings.h>

#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <cstdarg>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// A loopback HTTP proxy that reads one request head per connection and then
// either closes the connection or answers with `answer`.
class FakeProxy : public QTcpServer {
public:
    explicit FakeProxy(QByteArray answer = {}) : m_answer(std::move(answer))
    {
        if (!listen(QHostAddress::LocalHost))
            throw std::runtime_error("FakeProxy: cannot listen on 127.0.0.1");
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            // `accepted` counts before any byte is read, which makes a count of 0 mean that nobody
            // even connected.
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++accepted;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readHead(*socket); });
            }
        });
    }

    int accepted = 0;
    QList<QByteArray> requestLines;

private:
    void readHead(QTcpSocket &socket)
    {
        // A head can arrive in pieces, so each socket has its own buffer and nothing is noted
        // until the blank line is there.
        QByteArray &buffer = m_buffers[&socket];
        buffer += socket.readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        requestLines.append(buffer.left(buffer.indexOf("\r\n")));
        if (!m_answer.isEmpty())
            socket.write(m_answer);
        // Pending bytes are still sent before the socket closes, so a given answer arrives whole;
        // an empty one leaves just the close.
        socket.disconnectFromHost();
    }

    QByteArray m_answer;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

HttpRequest get(const QString &url)
{
    return HttpRequest{"GET", QUrl(url), {}, std::nullopt};
}

// libcurl's own setopt, and the one option a test makes it refuse, as a
// libcurl too old for it or built without it would.
decltype(&curl_easy_setopt) realSetopt = nullptr;
CURLoption refusedOption = CURLOPT_LASTENTRY;

// libcurl's own signature: CURLoption is an int-sized enum, so the
// promotion clang warns about never happens.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
CURLcode refusingSetopt(CURL *easy, CURLoption option, ...)
{
    if (option == refusedOption)
        return CURLE_UNKNOWN_OPTION;
    va_list arguments;
    va_start(arguments, option);
    CURLcode code = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = realSetopt(easy, option, va_arg(arguments, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        code = realSetopt(easy, option, va_arg(arguments, curl_off_t));
    else // data and function pointers alike
        code = realSetopt(easy, option, va_arg(arguments, void *));
    va_end(arguments);
    return code;
}
#pragma clang diagnostic pop

bool curlIsLoaded()
{
#ifdef Q_OS_WIN
    return ::GetModuleHandleA(build::curlRuntime) != nullptr;
#else
    void *handle = dlopen(build::curlRuntime, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
#endif
}

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // Runs first: libcurl and its dependencies stay out of the process
    // (and of the memory the login screen needs) until a transfer starts.
    void libcurlIsLoadedByTheFirstTransfer()
    {
        ManualClock clock;
        TestHttpsServer target;
        target.enqueue(ScriptedResponse::json(200, "{}"));
        HttpClient client(clock);
        QVERIFY(!curlIsLoaded());
        const auto exchange = client.start(get(target.origin() + "/first"));
        QVERIFY(curlIsLoaded());
        runTask(exchange->waitForHead(10s, 15s));
        QCOMPARE(exchange->status(), 200);
    }

    // A probe through the local proxy has to tell a proxy that will not open
    // the tunnel from a target that cannot be reached.
    void proxyRefusingTheTunnelIsItsOwnFailure_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("closed without an answer") << QByteArray();
        QTest::newRow("answered 403") << QByteArray("HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n");
    }

    void proxyRefusingTheTunnelIsItsOwnFailure()
    {
        QFETCH(QByteArray, answer);
        ManualClock clock;
        TestHttpsServer target;
        FakeProxy proxy(answer);
        HttpClient client(clock, ProxyChoice::loopbackHttpProxy, proxy.serverPort());
        const auto exchange = client.start(get(target.origin() + "/probe"));
        std::optional<HttpTransportError::Kind> kind;
        try {
            runTask(exchange->waitForHead(10s, 15s));
        } catch (const HttpTransportError &error) {
            kind = error.kind;
        }
        QCOMPARE(kind, std::optional(HttpTransportError::Kind::proxyTunnel));
        QCOMPARE(proxy.requestLines,
                 QList<QByteArray>{"CONNECT 127.0.0.1:" + QByteArray::number(target.port()) + " HTTP/1.1"});
        QCOMPARE(target.connectionCount(), 0);
    }

    // An option left unset would leave the transfer without it: no range,
    // other protocols allowed, the test authority not trusted. The request
    // must fail before it is sent, and the client stay usable.
    void refusedOptionFailsTheTransfer_data()
    {
        QTest::addColumn<int>("option");
        QTest::newRow("range") << int(CURLOPT_RANGE);
        QTest::newRow("protocols") << int(CURLOPT_PROTOCOLS_STR);
        QTest::newRow("trust") << int(CURLOPT_SSL_CTX_FUNCTION);
        QTest::newRow("body sink") << int(CURLOPT_WRITEFUNCTION);
    }

    void refusedOptionFailsTheTransfer()
    {
        QFETCH(int, option);
        ManualClock clock;
        TestHttpsServer target;
        target.enqueue(ScriptedResponse::json(200, "{}"));
        HttpClient client(clock);
        HttpRequest request = get(target.origin() + "/refused");
        request.range = HttpByteRange{0, 9};
        CurlLibrary &library = curlEntriesForTests();
        realSetopt = library.easy_setopt;
        refusedOption = static_cast<CURLoption>(option);
        library.easy_setopt = &refusingSetopt;
        const auto restore = qScopeGuard([&library] { library.easy_setopt = realSetopt; });
        std::optional<HttpTransportError::Kind> kind;
        try {
            client.start(request);
        } catch (const HttpTransportError &error) {
            kind = error.kind;
        }
        QCOMPARE(kind, std::optional(HttpTransportError::Kind::other));
        library.easy_setopt = realSetopt;
        const auto exchange = client.start(get(target.origin() + "/accepted"));
        runTask(exchange->waitForHead(10s, 15s));
        QCOMPARE(exchange->status(), 200);
        QCOMPARE(target.requestCount(), 1);
        QCOMPARE(target.connectionCount(), 1);
    }

    // Many handshakes finishing at once share the loop's turns: with every
    // turn allowed only one piece of work, most socket events wait for a
    // later turn, and still every transfer finishes (a deferred socket whose
    // notifier stayed off would hang its transfer).
    void transfersFinishWhenTheirSocketEventsWaitForLaterTurns()
    {
        constexpr int transfers = 24;
        ManualClock clock;
        TestHttpsServer target;
        for (int i = 0; i < transfers; ++i)
            target.enqueue(ScriptedResponse::json(200, "{}"));
        LoopTurnBudget &budget = LoopTurnBudget::forThisThread();
        budget.setLimit(0ns);
        const auto restore = qScopeGuard([&] { budget.setLimit(LoopTurnBudget::defaultLimit); });
        std::size_t mostDeferred = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, [&] { mostDeferred = std::max(mostDeferred, budget.deferredCount()); });
        sampler.start(0);
        std::vector<std::unique_ptr<HttpClient>> clients;
        std::vector<std::unique_ptr<HttpExchange>> exchanges;
        std::vector<Completion<void>> heads;
        for (int i = 0; i < transfers; ++i) {
            clients.push_back(std::make_unique<HttpClient>(clock));
            exchanges.push_back(clients.back()->start(get(target.origin() + "/turn")));
            heads.push_back(startTask(exchanges.back()->waitForHead(10s, 15s)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(heads.begin(), heads.end(), [](const auto &h) { return h.isSettled(); }),
                                 20000);
        for (const auto &exchange : exchanges)
            QCOMPARE(exchange->status(), 200);
        QVERIFY(mostDeferred > 0);
    }

    void directClientIgnoresProxyEnvironment()
    {
        ManualClock clock;
        TestHttpsServer target;
        target.enqueue(ScriptedResponse::json(200, "{}"));
        FakeProxy proxy;
        const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.serverPort());
        const QList<const char *> variables = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
        // The variables are set before the client is created and removed after the head has
        // arrived, so they are in force at every point where they could be read.
        for (const char *variable : variables)
            qputenv(variable, proxyUrl);
        HttpClient client(clock);
        const auto exchange = client.start(get(target.origin() + "/direct"));
        runTask(exchange->waitForHead(10s, 15s));
        for (const char *variable : variables)
            qunsetenv(variable);
        QCOMPARE(exchange->status(), 200);
        QCOMPARE(proxy.accepted, 0);
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "test_http_client.moc"
