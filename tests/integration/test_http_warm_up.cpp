#include <manual_clock.h>
#include <run_task.h>
#include <test_ca.h>
#include <test_https_server.h>

#include <support/http_client.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

HttpRequest get(const QString &url)
{
    return HttpRequest{"GET", QUrl(url), {}, std::nullopt};
}

// The status of a GET of `url`, or the kind of transport failure.
QString outcomeOf(HttpClient &client, const QString &url)
{
    const auto exchange = client.start(get(url));
    try {
        runTask(exchange->waitForHead(10s, 15s));
    } catch (const HttpTransportError &error) {
        return error.kind == HttpTransportError::Kind::tls ? QStringLiteral("tls failure")
                                                           : QStringLiteral("other failure");
    }
    return QString::number(exchange->status());
}

} // namespace

// Its own process: the warm-up and the first transfer happen once per process.
class HttpWarmUpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // Runs first: a transfer started on the spot, while the warm-up loads
    // libcurl and the roots on a worker, waits for that one load.
    void aTransferStartedDuringTheWarmUpWaitsForIt()
    {
        QCOMPARE(HttpClient::rootStoreLoads(), 0);
        ManualClock clock;
        TestHttpsServer target;
        target.enqueue(ScriptedResponse::json(200, "{}"));
        HttpClient client(clock);
        QFuture<void> warmUp = HttpClient::warmUp();
        QCOMPARE(outcomeOf(client, target.origin() + "/first"), QStringLiteral("200"));
        warmUp.waitForFinished();
        HttpClient::warmUp().waitForFinished();
        QCOMPARE(HttpClient::rootStoreLoads(), 1);
    }

    void afterTheWarmUpTransfersTrustTheSameRoots_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("a server the roots vouch for") << true << "200";
        QTest::newRow("a server no root vouches for") << false << "tls failure";
    }

    void afterTheWarmUpTransfersTrustTheSameRoots()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, outcome);
        HttpClient::warmUp().waitForFinished();
        ManualClock clock;
        TestHttpsServer target(issueServerIdentity({}, trusted ? Issuer::testAuthority : Issuer::unknownAuthority));
        target.enqueue(ScriptedResponse::json(200, "{}"));
        HttpClient client(clock);
        QCOMPARE(outcomeOf(client, target.origin() + "/next"), outcome);
        QCOMPARE(HttpClient::rootStoreLoads(), 1);
    }
};

QTEST_GUILESS_MAIN(HttpWarmUpTest)
#include "test_http_warm_up.moc"
