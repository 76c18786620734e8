// The stand-in core as a process, driven with configurations made by the
// production builder and the client's own command line and environment, so
// that what later suites prove through it holds for what the client writes:
// the command line and configuration check, the listeners, tunnels through a
// fake node that the destination can tell apart, the traffic counters, and
// the scripted faults and start records.

#include <fake_core_script.h>
#include <fake_node.h>
#include <run_task.h>
#include <test_ca.h>
#include <test_core_installation.h>
#include <test_https_server.h>
#include <test_signer.h>

#include <build_settings.h>
#include <core/xray/core_adapter.h>
#include <core/xray/core_metrics.h>
#include <core/xray/xray_config.h>
#include <manual_clock.h>
#include <model/proxy_profile.h>
#include <model/routing_policy.h>
#include <support/child_process.h>
#include <support/http_client.h>
#include <support/process_runner.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <set>

using namespace tavrin;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The fake node gets this key in init(), while the configuration takes its uuid from the test
// grant, so the two values have to stay equal.
const QString nodeKey = QStringLiteral("3f2a5c1e-8b4d-4e6f-9a1b-2c3d4e5f6a7b"); // the test grant's uuid
const QString originHost = QStringLiteral("origin.example.org");

// A port nobody listens on right now, as the driver picks them.
quint16 freePort(std::set<quint16> &taken)
{
    // Binding to port 0 lets the system choose a free port. The probe socket closes at the end of
    // the pass, so the system may offer the same number again; the set catches that and the loop
    // tries once more, which keeps the ports of one Ports object distinct.
    for (;;) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        if (taken.insert(probe.serverPort()).second)
            return probe.serverPort();
    }
}

// Takes the test grant, points its host and port at the fake node on loopback, and passes it
// through the production parser. The node and device names must be the same in both calls, and
// both work from one `now`, with the grant's time set 3600 s after it.
ProxyProfile profileFor(const test::FakeNode &node)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Json grant = test::grantObject(QStringLiteral("node"), QStringLiteral("device"), now.addSecs(3600));
    grant["host"] = "127.0.0.1";
    grant["port"] = node.port();
    return ProxyProfile::fromJson(grant, QStringLiteral("node"), QStringLiteral("device"), now);
}

// The initialisers run in declaration order, and each port is drawn against `taken`, so the set
// has to stay the first member. A configuration need not use every port: the measurement port
// belongs to node tests, the others to user connections.
struct Ports {
    std::set<quint16> taken;
    quint16 http = freePort(taken);
    quint16 socks = freePort(taken);
    quint16 probe = freePort(taken);
    quint16 measurement = freePort(taken);
    quint16 metrics = freePort(taken);
};

// A document as the client writes it: a user connection under `preset`
// (HTTP, SOCKS, exit probe, metrics), or, without one, a node test's
// (measurement listener only).
QByteArray configuration(const test::FakeNode &node, const Ports &ports, std::optional<RoutingPreset> preset)
{
    // Without a preset the options keep their defaults and the single measurement inbound stands.
    // With one, the inbound list is replaced rather than extended and a metrics port is set, so
    // readCounters() has something to talk to after startCore() with a preset, and nothing answers
    // on the measurement port.
    XrayConfigOptions options;
    std::vector<Json> inbounds{nodeMeasurementInbound(ports.measurement)};
    if (preset) {
        options.routingPolicy = RoutingPolicy().withPreset(*preset);
        options.localMetricsPort = ports.metrics;
        inbounds = {localHttpInbound(ports.http), localSocksInbound(ports.socks), exitProbeInbound(ports.probe)};
    }
    return QByteArray::fromStdString(xrayConfig(profileFor(node), inbounds, QStringLiteral("eth0"), options).dump());
}

enum class Via { httpConnect, httpAbsolute, socksDomain, socksIpv4, socksIpv6 };

// What one plain HTTP request through a proxy listener came to.
struct Fetch {
    QByteArray proxyAnswer;      // the CONNECT answer head, or the SOCKS reply
    // Set in the CONNECT branch of openTunnel(); SOCKS and absolute-form fetches leave it at -1.
    qint64 answeredAfterMs = -1; // from the request for the tunnel to its answer
    QByteArray request;          // the bytes sent to the destination
    QByteArray response;         // everything that came back from it, until the close
};

// Collects input until `enough` holds or the peer has closed. Each poll reads before it looks at
// the state, so bytes that arrive together with the close are kept. The second call of `enough`
// tells success from a close or a timeout. A predicate that is always false therefore means "read
// to the close"; the result is then false and the callers ignore it.
bool readUntil(QTcpSocket &socket, QByteArray &buffer, const std::function<bool()> &enough)
{
    return test::spinUntil([&] {
               buffer += socket.readAll();
               return enough() || socket.state() == QAbstractSocket::UnconnectedState;
           })
        && enough();
}

QByteArray socksRequest(Via via, const QString &host, quint16 port)
{
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end.
    QByteArray request("\x05\x01\x00", 3);
    if (via == Via::socksDomain)
        request += '\x03' + QByteArray(1, char(host.size())) + host.toLatin1();
    else if (via == Via::socksIpv4)
        request += QByteArray("\x01\x7f\x00\x00\x01", 5);
    else
        request += '\x04' + QByteArray(15, '\0') + '\x01';
    // The port goes out high byte first: 443 becomes the bytes 1 and 187.
    return request + char(port >> 8) + char(port & 0xff);
}

// Opens the tunnel; false when the proxy refused it (its answer is kept).
bool openTunnel(QTcpSocket &socket, Via via, const QString &host, quint16 port, Fetch &fetch)
{
    // The clock starts before the CONNECT is written and stops once the whole answer head is in,
    // so the time covers everything the proxy does before it agrees. The head is kept even when it
    // is a refusal, for the tests that look at the status.
    if (via == Via::httpConnect) {
        QElapsedTimer timer;
        timer.start();
        socket.write("CONNECT " + host.toLatin1() + ':' + QByteArray::number(port) + " HTTP/1.1\r\n\r\n");
        readUntil(socket, fetch.proxyAnswer, [&] { return fetch.proxyAnswer.contains("\r\n\r\n"); });
        fetch.answeredAfterMs = timer.elapsed();
        return fetch.proxyAnswer.startsWith("HTTP/1.1 200 ");
    }
    // The greeting offers one method, 0, which is no authentication, and the proxy must pick it
    // with the bytes 5 and 0 before the request may follow. If it does not, proxyAnswer stays
    // empty, since the greeting is not a reply to the tunnel request.
    socket.write(QByteArray("\x05\x01\x00", 3));
    QByteArray greeting;
    if (!readUntil(socket, greeting, [&] { return greeting.size() >= 2; }) || greeting != QByteArray("\x05\x00", 2))
        return false;
    socket.write(socksRequest(via, host, port));
    // A reply with an IPv4 address has 10 bytes: 4 of header, 4 of address and 2 of port. The
    // prefix checked below demands that form, with 0 as the result code for success.
    readUntil(socket, fetch.proxyAnswer, [&] { return fetch.proxyAnswer.size() >= 10; });
    return fetch.proxyAnswer.startsWith(QByteArray("\x05\x00\x00\x01", 4));
}

// Runs one GET through a listener. The absolute form goes straight to the proxy with the full URL
// in its request line; the other forms first open a tunnel and then send "/" through it. If the
// connection or the tunnel fails, the Fetch comes back with `request` and `response` empty, so a
// test can tell a refusal from an empty answer by looking at proxyAnswer.
Fetch fetchThrough(quint16 listener, Via via, const QString &host, quint16 port)
{
    Fetch fetch;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, listener);
    if (!test::spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return fetch;
    const QByteArray target =
        via == Via::httpAbsolute ? "http://" + host.toLatin1() + ':' + QByteArray::number(port) + '/' : "/";
    if (via != Via::httpAbsolute && !openTunnel(socket, via, host, port, fetch))
        return fetch;
    // "Connection: close" makes the origin end the connection after its answer, and that close is
    // what finishes the read below. Without it the read would last until spinUntil gives up.
    fetch.request = "GET " + target + " HTTP/1.1\r\nHost: " + host.toLatin1() + "\r\nConnection: close\r\n\r\n";
    socket.write(fetch.request);
    readUntil(socket, fetch.response, [] { return false; });
    return fetch;
}

std::optional<CoreTrafficCounters> readCounters(quint16 metricsPort)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, metricsPort);
    socket.write(QByteArray("GET ") + coreMetricsPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    readUntil(socket, answer, [] { return false; });
    const auto body = decodeCoreMetrics(answer.mid(answer.indexOf("\r\n\r\n") + 4));
    return body ? coreTrafficCounters(*body) : std::nullopt;
}

// Shows that something takes TCP connections on the port within 150 ms; it says nothing about the
// protocol spoken there.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(150);
}

} // namespace

// The test tables carry these types through QTest::addColumn and QFETCH, which need them known as
// metatypes. The macro specialises a Qt template and so has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(std::optional<tavrin::RoutingPreset>)
Q_DECLARE_METATYPE(Via)

class TestFakeCore : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestCoreInstallation> m_installation;
    // The script reaches the core through the environment that launch() passes on, and the records
    // of started cores are read back from it. Changes to the script are therefore made before the
    // core is started.
    std::unique_ptr<test::FakeCoreScript> m_script;
    std::unique_ptr<test::FakeNode> m_node;
    std::unique_ptr<test::TestHttpsServer> m_origin;
    std::unique_ptr<Ports> m_ports;
    // Set by startCore() and null in tests that run the core to its end with runProcess(), which
    // is why cleanup() tests the pointer first.
    std::unique_ptr<ChildProcess> m_core;

    // Arguments and environment come from the production functions, with the script's environment
    // as the base for the second. Every start in this class goes through here, so a change in how
    // the client launches its core reaches every test; `input` becomes the core's standard input.
    ProcessLaunch launch(CoreInvocation invocation, QByteArray input) const
    {
        return ProcessLaunch{m_installation->executable(), coreArguments(invocation),
                             coreEnvironment(m_script->environment(), m_installation->executable()), std::move(input)};
    }

    // Runs the core in check mode to its end, within the client's own time limit. The tests expect
    // exit code 0 for an accepted configuration and 23 for a refused one.
    int check(const QByteArray &input)
    {
        ManualClock clock;
        return test::runTask(runProcess(clock, launch(CoreInvocation::configurationCheck, input), coreCheckLimit))
            .exitCode;
    }

    // Starts a core in run mode and waits until it listens (or ends).
    void startCore(std::optional<RoutingPreset> preset)
    {
        m_core = std::make_unique<ChildProcess>(launch(CoreInvocation::run, configuration(*m_node, *m_ports, preset)));
        test::runTask(m_core->start());
        // Waits for the start record of this very process: the script may already hold records of
        // earlier cores, so the process id has to match as well as the listening time. An exit
        // also ends the wait, so a core that dies at start is reported at once instead of after
        // the full timeout.
        QVERIFY(test::spinUntil([&] {
            const auto records = m_script->records();
            return m_core->hasExited()
                || std::any_of(records.begin(), records.end(), [&](const test::CoreStartRecord &record) {
                       return record.processId == m_core->processId() && record.listeningAtMs;
                   });
        }));
        QVERIFY(!m_core->hasExited());
    }

    void stopCore()
    {
        ManualClock clock;
        test::runTask(m_core->kill(clock, 2s));
    }

private slots:
    void initTestCase() { test::trustTestCertificateAuthority(); }

    // Qt Test calls this before each test function and each data row, so request counts,
    // connection counts and start records begin at zero every time. The origin speaks plain HTTP
    // and gives a fixed body by which the tests know its answer.
    void init()
    {
        m_installation = std::make_unique<test::TestCoreInstallation>();
        m_script = std::make_unique<test::FakeCoreScript>();
        m_node = std::make_unique<test::FakeNode>(1, nodeKey);
        m_origin = std::make_unique<test::TestHttpsServer>(test::TestHttpsServer::Tls::off);
        m_origin->setHandler(
            [](const test::RecordedRequest &) { return test::ScriptedResponse::json(200, "{\"via\":\"node\"}"); });
        // The node maps these destinations to the origin server, so the example name needs no
        // entry in DNS. ::1 is mapped too, because the SOCKS IPv6 row asks for that address.
        m_node->mapHost(originHost, m_origin->port());
        m_node->mapHost(QStringLiteral("::1"), m_origin->port());
        m_ports = std::make_unique<Ports>();
    }

    // Ends a core that a test left running, also after a failed check, so that it does not hold
    // its ports and its connection to the node into the next test.
    void cleanup()
    {
        if (m_core && !m_core->hasExited())
            stopCore();
        m_core.reset();
    }

    void anyOtherCommandLineExits64_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("config file") << QStringList{"run", "-config", "config.json"};
        QTest::newRow("extra argument") << QStringList{"run", "-test", "-config", "stdin:", "-dump"};
        QTest::newRow("order") << QStringList{"-test", "run", "-config", "stdin:"};
    }
    void anyOtherCommandLineExits64()
    {
        QFETCH(QStringList, arguments);
        ManualClock clock;
        // The input is a configuration that the check accepts elsewhere, so exit code 64 can come
        // from nothing but the replaced arguments.
        ProcessLaunch other =
            launch(CoreInvocation::configurationCheck, configuration(*m_node, *m_ports, RoutingPreset::global));
        other.arguments = arguments;
        QCOMPARE(test::runTask(runProcess(clock, other, 5s)).exitCode, 64);
    }

    void checkJudgesTheConfiguration_data()
    {
        QTest::addColumn<std::optional<RoutingPreset>>("preset");
        QTest::addColumn<QString>("missingFile");
        QTest::addColumn<QByteArray>("edit"); // JSON merged into the document
        QTest::addColumn<int>("exitCode");
        const auto global = std::optional(RoutingPreset::global);
        const auto bypass = std::optional(RoutingPreset::bypassChina);
        const auto proxyList = std::optional(RoutingPreset::proxyList);
        QTest::newRow("user connection") << global << QString() << QByteArray() << 0;
        QTest::newRow("node test") << std::optional<RoutingPreset>() << QString() << QByteArray() << 0;
        QTest::newRow("categories with both databases") << bypass << QString() << QByteArray() << 0;
        // The three rows with a removed database belong together: a preset whose rules name
        // categories fails when its file is gone, while the global preset passes without geoip.dat
        // because it names none.
        QTest::newRow("categories without geosite") << bypass << "geosite.dat" << QByteArray() << 23;
        QTest::newRow("categories without geoip") << proxyList << "geoip.dat" << QByteArray() << 23;
        QTest::newRow("no categories, no databases") << global << "geoip.dat" << QByteArray() << 0;
        // The edits are merge patches, in which an array replaces the old array whole. This one
        // leaves a single rule, pointing at a tag that no outbound has, and keeps the other
        // routing members; the next two rows swap the complete inbound or outbound list in the
        // same way.
        QTest::newRow("rule to a missing outbound")
            << global << QString() << QByteArray(R"({"routing":{"rules":[{"outboundTag":"elsewhere"}]}})") << 23;
        QTest::newRow("inbound without a port")
            << global << QString() << QByteArray(R"({"inbounds":[{"tag":"x","listen":"127.0.0.1","protocol":"http"}]})")
            << 23;
        QTest::newRow("node without a user")
            << global << QString()
            << QByteArray(
                   R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":1}]}}]})")
            << 23;
    }
    void checkJudgesTheConfiguration()
    {
        QFETCH(std::optional<RoutingPreset>, preset);
        QFETCH(QString, missingFile);
        QFETCH(QByteArray, edit);
        QFETCH(int, exitCode);
        if (!missingFile.isEmpty())
            m_installation->remove(missingFile);
        // The document is parsed and written again even without an edit, so rows with and without
        // one reach the core in the same form. The ordered JSON type keeps the members in the
        // builder's order.
        auto document = Json::parse(configuration(*m_node, *m_ports, preset).toStdString());
        if (!edit.isEmpty())
            document.merge_patch(Json::parse(edit.toStdString()));
        QCOMPARE(check(QByteArray::fromStdString(document.dump())), exitCode);
    }

    // The text breaks off inside an array; the exit code is the one used for well-formed but wrong
    // documents.
    void checkRefusesWhatIsNotJson() { QCOMPARE(check("{\"inbounds\": ["), 23); }

    // A run as root outside the namespace suite must not hand the machine's
    // default routes to a test adapter: the start is refused and no link
    // appears.
    void aTunInboundOutsideTheNamespaceSuiteMakesNoAdapter()
    {
        auto document = Json::parse(configuration(*m_node, *m_ports, RoutingPreset::global).toStdString());
        document["inbounds"].push_back(Json{
            {"tag", "tun-in"}, {"protocol", "tun"}, {"port", 0}, {"settings", {{"name", "tavrin-tun-0123456789ab"}}}});
        ProcessLaunch start = launch(CoreInvocation::run, QByteArray::fromStdString(document.dump()));
        start.environment.remove("TAVRIN_NETNS_NODE_PID");
        ManualClock clock;
        QCOMPARE(test::runTask(runProcess(clock, start, 5s)).exitCode, 23);
        QVERIFY(!QFile::exists("/sys/class/net/tv0123456789ab"));
    }

    void runOpensEveryListener()
    {
        startCore(RoutingPreset::global);
        // The measurement port is left out because a configuration with a preset has no such
        // inbound.
        for (const quint16 port : {m_ports->http, m_ports->socks, m_ports->probe, m_ports->metrics})
            QVERIFY2(accepts(port), qPrintable(QString::number(port)));
    }

    void aTunnelLeavesThroughTheNode_data()
    {
        QTest::addColumn<std::optional<RoutingPreset>>("preset");
        QTest::addColumn<Via>("via");
        QTest::addColumn<QString>("host");
        const auto global = std::optional(RoutingPreset::global);
        const std::optional<RoutingPreset> nodeTest;
        QTest::newRow("HTTP CONNECT") << global << Via::httpConnect << originHost;
        QTest::newRow("HTTP absolute form") << global << Via::httpAbsolute << originHost;
        QTest::newRow("SOCKS domain") << global << Via::socksDomain << originHost;
        QTest::newRow("mixed: SOCKS IPv4") << nodeTest << Via::socksIpv4 << "127.0.0.1";
        QTest::newRow("mixed: SOCKS IPv6") << nodeTest << Via::socksIpv6 << "::1";
        QTest::newRow("mixed: HTTP CONNECT") << nodeTest << Via::httpConnect << originHost;
    }
    void aTunnelLeavesThroughTheNode()
    {
        QFETCH(std::optional<RoutingPreset>, preset);
        QFETCH(Via, via);
        QFETCH(QString, host);
        startCore(preset);
        const bool http = via == Via::httpConnect || via == Via::httpAbsolute;
        const quint16 listener = !preset ? m_ports->measurement : http ? m_ports->http : m_ports->socks;
        const Fetch fetch = fetchThrough(listener, via, host, m_origin->port());
        QVERIFY2(fetch.response.startsWith("HTTP/1.1 200 "), fetch.proxyAnswer + fetch.response);
        QVERIFY(fetch.response.endsWith("{\"via\":\"node\"}"));
        QCOMPARE(m_origin->requestCount(), 1);
        QCOMPARE(m_origin->requests().first().peerAddress, m_node->exitAddress());
        QCOMPARE(m_node->destinations(), QStringList{host + ' ' + QString::number(m_origin->port())});
    }

    // The client's own HTTP stack (as the exit probe and node tests use it)
    // tunnels TLS through the core and the node to a server it verifies.
    void theClientsHttpsGoesThroughTheNode()
    {
        test::TestHttpsServer tlsOrigin;
        tlsOrigin.enqueue(test::ScriptedResponse::json(200, "{}"));
        // The URL names localhost because the test server's certificate is valid for it, and the
        // node needs the mapping to lead that name to this server instead of the plain one from
        // init().
        m_node->mapHost(QStringLiteral("localhost"), tlsOrigin.port());
        startCore(std::nullopt);
        ManualClock clock;
        HttpClient client(clock, ProxyChoice::loopbackHttpProxy, m_ports->measurement);
        const QUrl url(QStringLiteral("https://localhost:%1/trace").arg(tlsOrigin.port()));
        const auto exchange = client.start(HttpRequest{"GET", url, {}, std::nullopt});
        test::runTask(exchange->waitForHead(10s, 10s));
        QCOMPARE(exchange->status(), 200);
        QCOMPARE(tlsOrigin.requests().first().peerAddress, m_node->exitAddress());
    }

    // The counters are the bytes carried through the node, exactly: what
    // the client sent after the tunnel stood, and what came back.
    void metricsCountTheNodesTraffic()
    {
        startCore(RoutingPreset::global);
        // Reading the counters is itself traffic through the core, but not through the node, so
        // the first reading has to be zero and the second is not raised by the first.
        QCOMPARE(readCounters(m_ports->metrics), (CoreTrafficCounters{0, 0}));
        const Fetch first = fetchThrough(m_ports->http, Via::httpConnect, originHost, m_origin->port());
        const Fetch second = fetchThrough(m_ports->socks, Via::socksDomain, originHost, m_origin->port());
        // The third fetch gets an answer yet leaves the node's connection count at 2, so it went
        // out directly and is absent from the expected sums. Fetch::request excludes the CONNECT
        // head and the SOCKS exchange: each tunnelled request here is 63 bytes, which makes 126
        // sent.
        const Fetch direct = fetchThrough(m_ports->http, Via::httpConnect, "127.0.0.1", m_origin->port());
        QVERIFY(!direct.response.isEmpty());
        QCOMPARE(m_node->connectionCount(), 2);
        const CoreTrafficCounters expected{first.request.size() + second.request.size(),
                                           first.response.size() + second.response.size()};
        QCOMPARE(readCounters(m_ports->metrics), expected);
    }

    // The probe listener does not carry traffic to an ordinary host. Such a request ends with a
    // bare close, without even an error head, and the node is not contacted; a failing node, by
    // contrast, gives a 502.
    void blockedTrafficIsClosedAtOnce()
    {
        startCore(RoutingPreset::global);
        const Fetch fetch = fetchThrough(m_ports->probe, Via::httpConnect, originHost, m_origin->port());
        QCOMPARE(fetch.proxyAnswer, QByteArray());
        QCOMPARE(fetch.response, QByteArray());
        QCOMPARE(m_node->connectionCount(), 0);
    }

    void aFailingNodeGetsA502_data()
    {
        QTest::addColumn<bool>("refusing");
        QTest::newRow("key rejected") << false;
        QTest::newRow("connection refused") << true;
    }
    void aFailingNodeGetsA502()
    {
        QFETCH(bool, refusing);
        // Exactly one of the two failures is switched on per row. Both count as one connection at
        // the node and none at the origin, which places the failure at the node and not before it.
        m_node->setRejectingKey(!refusing);
        m_node->setRefusing(refusing);
        startCore(RoutingPreset::global);
        const Fetch fetch = fetchThrough(m_ports->http, Via::httpConnect, originHost, m_origin->port());
        QVERIFY2(fetch.proxyAnswer.startsWith("HTTP/1.1 502 "), fetch.proxyAnswer);
        QCOMPARE(m_node->connectionCount(), 1);
        QCOMPARE(m_origin->requestCount(), 0);
    }

    // The "OK" comes late, and the tunnel is cut after a few bytes: the
    // client sees the tunnel only after the node agreed, then a short answer.
    void aSlowNodeThatCutsTheTunnel()
    {
        m_node->setAnswerDelay(200ms);
        m_node->setTunnelByteLimit(100);
        startCore(RoutingPreset::global);
        const Fetch fetch = fetchThrough(m_ports->http, Via::httpConnect, originHost, m_origin->port());
        QVERIFY2(fetch.proxyAnswer.startsWith("HTTP/1.1 200 "), fetch.proxyAnswer);
        QVERIFY(fetch.answeredAfterMs >= 200);
        // The limit counts both directions together. The request takes 63 of the 100 bytes, so 37
        // bytes of the response get through before the cut.
        QCOMPARE(fetch.request.size() + fetch.response.size(), 100);
    }

    void scriptedTunnelAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("proxyAnswer");
        QTest::newRow("502") << "502" << QByteArray("HTTP/1.1 502 ");
        QTest::newRow("close") << "close" << QByteArray();
    }
    void scriptedTunnelAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, proxyAnswer);
        test::RunScript run;
        run.tunnelAnswer = answer;
        // The script answers in place of the node: even the 502 row leaves the node's connection
        // count at 0, where a real node failure in aFailingNodeGetsA502() gives 1.
        m_script->setRuns({run});
        startCore(RoutingPreset::global);
        const Fetch fetch = fetchThrough(m_ports->http, Via::httpConnect, originHost, m_origin->port());
        QVERIFY2(fetch.proxyAnswer.startsWith(proxyAnswer) && fetch.response.isEmpty(), fetch.proxyAnswer);
        QCOMPARE(m_node->connectionCount(), 0);
    }

    void probeDirectBypassesTheNode()
    {
        test::RunScript run;
        run.probeDirect = true;
        m_script->setRuns({run});
        const QString probeHost = QString::fromLatin1(build::exitProbeHost);
        m_script->setHosts({{probeHost, m_origin->port()}});
        startCore(RoutingPreset::global);
        const Fetch fetch = fetchThrough(m_ports->probe, Via::httpConnect, probeHost, 443);
        QVERIFY2(fetch.response.startsWith("HTTP/1.1 200 "), fetch.proxyAnswer + fetch.response);
        QCOMPARE(m_origin->requests().first().peerAddress, "127.0.0.1");
        QCOMPARE(m_node->connectionCount(), 0);
    }

    void badMetricsAreNotJson()
    {
        test::RunScript run;
        run.badMetrics = true;
        m_script->setRuns({run});
        startCore(RoutingPreset::global);
        QCOMPARE(readCounters(m_ports->metrics), std::nullopt);
    }

    void aScriptedCheckVerdictOverridesTheConfiguration()
    {
        // The configuration is one that passes with 0 elsewhere, so the 3 must come from the
        // script.
        m_script->setCheck(test::CheckScript{3, 50, false});
        QCOMPARE(check(configuration(*m_node, *m_ports, RoutingPreset::global)), 3);
    }

    // Each start takes the next entry; starts beyond the list behave well.
    void runsAreTakenInStartOrder()
    {
        test::RunScript first, second;
        // Both scripted cores end by themselves at once, so they run through runProcess(), which
        // waits for the exit; startCore() would treat that exit as a failure. The starts follow
        // one another because they share the same ports.
        first.exitAfterMs = second.exitAfterMs = 0;
        first.noListeners = true;
        first.exitCode = 5;
        second.exitCode = 6;
        m_script->setRuns({first, second});
        const QByteArray document = configuration(*m_node, *m_ports, RoutingPreset::global);
        ManualClock clock;
        QCOMPARE(test::runTask(runProcess(clock, launch(CoreInvocation::run, document), 9s)).exitCode, 5);
        QCOMPARE(test::runTask(runProcess(clock, launch(CoreInvocation::run, document), 9s)).exitCode, 6);
        startCore(RoutingPreset::global);
        const auto records = m_script->records();
        QCOMPARE(records.size(), 3);
        // The first core was told to open no listeners and has no listening time. The second did
        // listen before it left with 6, and the third, past the end of the list, stays up as
        // startCore() requires.
        QVERIFY(!records[0].listeningAtMs && records[1].listeningAtMs && records[2].listeningAtMs);
    }

    void theInstallationHasTheDigestsOfItsFiles()
    {
        const QString file = QString::fromLatin1(coreGeoipFile);
        const QString before = m_installation->sha256Of(file);
        QFile content(QDir(m_installation->directory()).filePath(file));
        QVERIFY(content.open(QIODevice::ReadOnly));
        QCOMPARE(before,
                 QString::fromLatin1(QCryptographicHash::hash(content.readAll(), QCryptographicHash::Sha256).toHex()));
        m_installation->flipByte(file, 3);
        QVERIFY(m_installation->sha256Of(file) != before);
        // Flipping the same byte again undoes the first flip, so the digest must return to its old
        // value; this shows that nothing else in the file changed.
        m_installation->flipByte(file, 3);
        QCOMPARE(m_installation->sha256Of(file), before);
    }

    void theRecordShowsWhatTheCoreWasGiven()
    {
        const QByteArray document = configuration(*m_node, *m_ports, RoutingPreset::global);
        QCOMPARE(check(document), 0);
        const auto records = m_script->records();
        // One check leaves exactly one record, so the fields below belong to that start.
        QCOMPARE(records.size(), 1);
        const test::CoreStartRecord &record = records.first();
        QCOMPARE(record.arguments, coreArguments(CoreInvocation::configurationCheck));
        QCOMPARE(record.mode, "check");
        // The input has to match byte for byte, not just as equal JSON.
        QCOMPARE(record.standardInput, document);
        // The core finds its databases through this folder, which is the executable's own. The
        // client sets it under both spellings of the variable, and both must be present with the
        // same value.
        const QString assets = QDir::toNativeSeparators(QFileInfo(m_installation->executable()).absolutePath());
        QCOMPARE(record.assetEnvironment,
                 (QMap<QString, QString>{{"XRAY_LOCATION_ASSET", assets}, {"xray.location.asset", assets}}));
        QVERIFY(!record.listeningAtMs);
        QVERIFY(record.exitedAtMs && *record.exitedAtMs >= record.startedAtMs);
    }

    void terminateEndsTheCoreUnlessScriptedNotTo_data()
    {
        QTest::addColumn<bool>("ignoreTerminate");
        QTest::newRow("clean quit") << false;
        QTest::newRow("ignored") << true;
    }
    void terminateEndsTheCoreUnlessScriptedNotTo()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no terminate signal: the client ends the core with TerminateProcess");
#else
        QFETCH(bool, ignoreTerminate);
        test::RunScript run;
        run.ignoreTerminate = ignoreTerminate;
        m_script->setRuns({run});
        startCore(RoutingPreset::global);
        QCOMPARE(::kill(static_cast<pid_t>(m_core->processId()), SIGTERM), 0);
        if (ignoreTerminate) {
            // An ignored signal is dropped when sent, so a core that still
            // answers now has survived it.
            QVERIFY(readCounters(m_ports->metrics));
            stopCore();
        } else {
            QVERIFY(test::spinUntil([&] { return m_core->hasExited(); }));
            QCOMPARE(test::runTask(m_core->exited()).exitCode, 0);
        }
        const test::CoreStartRecord record = m_script->records().last();
        QCOMPARE(record.mode, "run");
        QVERIFY(record.listeningAtMs && *record.listeningAtMs >= record.startedAtMs);
        QCOMPARE(record.exitedAtMs.has_value(), !ignoreTerminate);
#endif
    }
};

QTEST_GUILESS_MAIN(TestFakeCore)
#include "test_fake_core.moc"
