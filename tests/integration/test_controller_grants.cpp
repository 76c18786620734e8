/*
 * Drives the grant requests of ControllerApi against a scripted controller, with virtual time
 * moved by hand. A test builds a Grants fixture, which is signed in once constructed, scripts the
 * controller's next answers, and then compares the exact failure text and the number of requests
 * that arrived. Retries and limits run on the manual clock, while requests and answers travel in
 * real time. A test must therefore let events run before it advances the clock, or the client is
 * not yet waiting on it.
 */
#include <run_task.h>
#include <scripted_controller.h>
#include <test_ca.h>
#include <test_signer.h>

#include <api/controller_api.h>
#include <manual_clock.h>
#include <model/failures/format_failure.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString deviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString pendingBody = QStringLiteral(R"({"error":"正在等待节点安装设备凭据，请稍后重试"})");

// The clock and the controller are declared before the api, so they are destroyed after it.
struct Grants {
    ManualClock clock;
    ScriptedController controller;
    std::shared_ptr<ControllerApi> api;

    Grants()
    {
        controller.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
        // An hour outlasts the longest virtual run here, 50 s, so a grant cannot expire in the
        // middle of a test.
        controller.grantExpiry = clock.now().addSecs(3600);
        api = ControllerApi::create(clock, controller.origin(), TestSigner::publicKeyText());
        signIn();
    }

    // Needed again after a logout and after `api` is replaced, not only at construction.
    void signIn()
    {
        runTask(api->login(QStringLiteral("alice"), QStringLiteral("pw"), deviceId, QStringLiteral("pc")));
    }

    // Without a handle from the caller the request gets a fresh one, so cancelling one request
    // cannot touch another.
    QCoro::Task<ProxyProfile> grant(const QString &node, std::shared_ptr<GrantCancellation> cancellation = {},
                                    bool alternate = false)
    {
        return api->grant(node, deviceId, alternate, cancellation ? cancellation : GrantCancellation::create());
    }

    // Answers every grant request with `response` and lets virtual time run
    // in steps until `task` ends or `total` has passed.
    template<typename T>
    QString runWhileAnswering(QCoro::Task<T> task, ScriptedResponse response, Milliseconds step, Milliseconds total)
    {
        controller.handle("/v1/connect/grants", [response](const RecordedRequest &) { return response; });
        const Completion<T> done = startTask(std::move(task));
        for (Milliseconds passed{0}; passed < total && !done.isSettled(); passed += step) {
            // Counted after the clock moved but before events run, so a retry set off by that step
            // is still seen as new.
            const int seen = controller.count("/v1/connect/grants");
            spinUntil([&] { return done.isSettled() || controller.count("/v1/connect/grants") > seen; }, 2s);
            // Gives the answer time to reach the client and the client time to begin its pause.
            // Advancing earlier would move the clock before there is a pause to end.
            runEventsFor(30ms);
            clock.advance(step);
        }
        return failureOf<ApiFailure>(done.wait());
    }
};

} // namespace

class ControllerGrantsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // The bodies are compared as text, so key order counts too, and the alternate path flag must
    // be absent, not false, when it was not asked for.
    void signedGrantIsVerifiedAndRequestedProperly()
    {
        Grants g;
        const ProxyProfile profile = runTask(g.grant(QStringLiteral("jp")));
        QCOMPARE(profile.nodeId(), QStringLiteral("jp"));
        QCOMPARE(profile.deviceId(), deviceId);
        QCOMPARE(g.controller.lastBody("/v1/connect/grants").dump(),
                 std::string(R"({"node_id":"jp","capabilities":["xray"]})"));

        runTask(g.grant(QStringLiteral("jp"), {}, true));
        QCOMPARE(g.controller.lastBody("/v1/connect/grants").dump(),
                 std::string(R"({"node_id":"jp","capabilities":["xray"],"allow_alternate_path":true})"));
    }

    // The api remembers the newest revision per node. After 9, a 7 is refused, an equal 9 passes
    // whether sent as number or text, and the node hk is not measured against jp.
    void olderRevisionIsRefusedUntilTheNextLogin()
    {
        Grants g;
        g.controller.grantRevisions.insert(QStringLiteral("jp"), 9);
        runTask(g.grant(QStringLiteral("jp")));
        g.controller.grantRevisions.insert(QStringLiteral("jp"), 7);
        QCOMPARE(failureOf<ApiFailure>(g.grant(QStringLiteral("jp"))), QStringLiteral("拒绝较旧的节点配置代次"));
        g.controller.grantRevisions.insert(QStringLiteral("jp"), "9"); // equal, as text
        runTask(g.grant(QStringLiteral("jp")));
        QCOMPARE(failureOf<ApiFailure>(g.grant(QStringLiteral("hk"))), QStringLiteral("<no failure>")); // other node
        // A revision too long to order is refused, not waved through.
        g.controller.grantRevisions.insert(QStringLiteral("jp"), "100000000000000000000");
        QCOMPARE(failureOf<FormatFailure>(g.grant(QStringLiteral("jp"))),
                 QStringLiteral("连接授权参数不合法、已过期或不兼容"));
        // Still refused as older than 9, so the overlong value before it neither replaced nor
        // cleared the remembered revision.
        g.controller.grantRevisions.insert(QStringLiteral("jp"), 8);
        QCOMPARE(failureOf<ApiFailure>(g.grant(QStringLiteral("jp"))), QStringLiteral("拒绝较旧的节点配置代次"));

        // Logging out forgets the remembered revisions, which is why 7 is accepted below although
        // 9 was seen before.
        runTask(g.api->logout());
        g.signIn();
        g.controller.grantRevisions.insert(QStringLiteral("jp"), 7);
        QCOMPARE(runTask(g.grant(QStringLiteral("jp"))).revision(), QStringLiteral("7"));
    }

    void pendingCredentialRunsIntoTheFortySecondLimit()
    {
        Grants g;
        const QString message = g.runWhileAnswering(g.grant(QStringLiteral("jp")),
                                                    ScriptedResponse::json(409, pendingBody.toUtf8()), 2s, 50s);
        QCOMPARE(message, QStringLiteral("获取节点连接授权超时，请稍后重试"));
        // Tries at 0, 2, ... 38 s make 20; the bound leaves room for one fewer.
        QVERIFY(g.controller.count("/v1/connect/grants") >= 19); // one try every 2 seconds
        // Exactly twenty steps of 2 s. The task has to settle within the twentieth advance itself,
        // since one more pass of the loop would leave 42 s on the clock.
        QCOMPARE(g.clock.elapsed(), 40s);
    }

    void secondTransportFailureEndsTheGrant()
    {
        Grants g;
        // The first 503 is retried after a pause, and the second one ends the grant well before
        // the 5 s run out, hence two requests.
        const QString message =
            g.runWhileAnswering(g.grant(QStringLiteral("jp")), ScriptedResponse::json(503, ""), 300ms, 5s);
        QCOMPARE(message, QStringLiteral("获取节点连接授权失败：管理端请求失败（HTTP 503）"));
        QCOMPARE(g.controller.count("/v1/connect/grants"), 2);
    }

    void oneTransportFailureIsRiddenOut()
    {
        Grants g;
        // An override answers a single request, so the retry gets the controller's normal grant.
        g.controller.override("/v1/connect/grants", ScriptedResponse::json(503, ""));
        auto grant = g.grant(QStringLiteral("jp"));
        QVERIFY(spinUntil([&] { return g.controller.count("/v1/connect/grants") == 1; }));
        // The 503 must arrive and the retry pause must begin before the clock moves; a pause begun
        // after the advance would never end.
        runEventsFor();
        g.clock.advance(300ms);
        QCOMPARE(runTask(std::move(grant)).nodeId(), QStringLiteral("jp"));
        QCOMPARE(g.controller.count("/v1/connect/grants"), 2);
    }

    void otherRefusalsPassThrough()
    {
        Grants g;
        g.controller.override("/v1/connect/grants", ScriptedResponse::json(403, ""));
        QCOMPARE(failureOf<ApiFailure>(g.grant(QStringLiteral("jp"))),
                 QStringLiteral("当前账号无此权限，或节点当前不可连接"));
        // A 403 is final: there is no retry, and the clock need not move for the failure to
        // appear.
        QCOMPARE(g.controller.count("/v1/connect/grants"), 1);
    }

    void cancellingEndsTheGrantAtOnce()
    {
        Grants g;
        const auto silent = ScriptedResponse::silent();
        g.controller.override("/v1/connect/grants", silent);
        auto cancellation = GrantCancellation::create();
        auto grant = g.grant(QStringLiteral("jp"), cancellation);
        // Waits until the request has reached the controller, so that the cancel hits one in
        // flight and not one still to be sent.
        QVERIFY(spinUntil([&] { return g.controller.count("/v1/connect/grants") == 1; }));
        cancellation->cancel();
        // The clock stands still, so only the cancel can end the grant within this real second,
        // not the 40 s limit.
        QCOMPARE(failureOf<ApiFailure>(std::move(grant), 1s), QStringLiteral("已取消连接授权"));
        QVERIFY(!cancellation->attached());

        // A cancelled handle refuses the next request before it is sent.
        QCOMPARE(failureOf<ApiFailure>(g.grant(QStringLiteral("jp"), cancellation)), QStringLiteral("已取消连接授权"));
        QCOMPARE(g.controller.count("/v1/connect/grants"), 1);
    }

    void closingCancelsGrantsInFlight()
    {
        Grants g;
        const auto silent = ScriptedResponse::silent();
        g.controller.override("/v1/connect/grants", silent);
        auto grant = g.grant(QStringLiteral("jp"));
        QVERIFY(spinUntil([&] { return g.controller.count("/v1/connect/grants") == 1; }));
        g.api->close();
        QCOMPARE(failureOf<ApiFailure>(std::move(grant), 1s), QStringLiteral("已取消连接授权"));
        // After a close, a grant in flight reports a cancellation, but a new one reports a
        // connection error.
        QCOMPARE(failureOf<ApiFailure>(g.grant(QStringLiteral("jp"))), QStringLiteral("管理端 HTTP 连接异常"));
    }

    void keyProblemsAreNamed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << QStringLiteral("缺少配置签名公钥，请固定公钥或明确启用管理端信任");
        QTest::newRow("short") << QStringLiteral("AAAA") << QStringLiteral("配置的 Ed25519 公钥无效");
        QTest::newRow("small-order key") << QString(43, u'A') << QStringLiteral("配置的 Ed25519 公钥无效");
        QByteArray otherKey = TestSigner::publicKey();
        // One flipped bit keeps the length right, so the key passes the form check and fails only
        // when the signature is verified.
        otherKey[0] = char(otherKey[0] ^ 0x01);
        QTest::newRow("another key") << urlBase64(otherKey) << QStringLiteral("连接授权签名验证失败");
    }

    void keyProblemsAreNamed()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        Grants g;
        g.api = ControllerApi::create(g.clock, g.controller.origin(), key);
        // The login succeeds even with an unusable key; the complaint comes with the first grant.
        g.signIn();
        QCOMPARE(failureOf<ApiFailure>(g.grant(QStringLiteral("jp"))), message);
    }
};

QTEST_GUILESS_MAIN(ControllerGrantsTest)
#include "test_controller_grants.moc"
