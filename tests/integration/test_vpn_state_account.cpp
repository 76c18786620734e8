/*
 * Checks password changes and the handing of a subscription link to a copy action, both driven
 * through the client's state against a scripted controller. Where a test scripts an answer or
 * alters the controller, it does so after signing in, so the sign-in itself runs against the
 * normal controller. Outcomes are read in separate places: the failure thrown to the caller, the
 * notice kept in the state, and whether the session survives. Which of these a failure touches is
 * the main thing the cases tell apart.
 */
#include <signed_in_client.h>
#include <test_ca.h>
#include <vpn_state_probe.h>

#include <support/completion.h>

#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

class VpnStateAccountTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Replaced before each test function. The clients that refer to it are locals of the tests, so
    // they are gone by then.
    std::unique_ptr<ScriptedController> m_controller;

    // The link is built from the controller's own token, so the fetch can still succeed. The delay
    // before the answer keeps the request in flight long enough for a second call or a logout to
    // overlap it.
    static ScriptedResponse slowLink(const ScriptedController &controller)
    {
        const std::string url = "https://sub.example.com/sub/" + controller.subscriptionToken.toStdString();
        auto response = ScriptedResponse::json(
            200, QByteArray::fromStdString(Json{{"url", url}, {"sing_box_url", url + "?format=sing-box"}}.dump()));
        response.headDelay = 300ms;
        return response;
    }

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // Qt Test calls this before every test function and data row, so a changed password, revoked
    // tokens or an override never reach the next one.
    void init() { m_controller = freshController(m_root); }

    // The steps build on each other: the first call makes "new pw" the current password, which the
    // later calls then give as the old one.
    void passwordChanges()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        runTask(client.state->changePassword(QStringLiteral("pw"), QStringLiteral("new pw")));
        QVERIFY(client.state->signedIn());
        QCOMPARE(failureOf<ApiFailure>(client.state->changePassword(QStringLiteral("wrong"), QStringLiteral("x"))),
                 QStringLiteral("当前密码不正确"));
        QCOMPARE(
            failureOf<ApiFailure>(client.state->changePassword(QStringLiteral("new pw"), QStringLiteral("new pw"))),
            QStringLiteral("新密码不符合要求，或与当前密码相同"));
        // Status 200 is not enough: "ok" is a string here rather than a boolean, and the client
        // must not report success.
        m_controller->override("/v1/me/password", ScriptedResponse::json(200, R"({"ok":"yes"})"));
        QCOMPARE(failureOf<ApiFailure>(client.state->changePassword(QStringLiteral("new pw"), QStringLiteral("x"))),
                 QStringLiteral("管理端未确认密码已更新"));
        // These failures go to the caller alone; the state's notice stays empty, unlike after an
        // expired session.
        QVERIFY(!client.state->notice());
    }

    void passwordChangeWhileSignedOutIsRefused()
    {
        SignedInClient client(*m_controller);
        QCOMPARE(failureOf<ApiFailure>(client.state->changePassword(QStringLiteral("pw"), QStringLiteral("x"))),
                 QStringLiteral("当前无法修改密码，请登录后重试"));
    }

    void passwordChange401SignsOutAndStillReportsIt()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        // Revoked after the sign-in, so the client still believes it is signed in and learns
        // otherwise from the answer to the password change.
        m_controller->revokeAllTokens();
        QCOMPARE(failureOf<ApiFailure>(client.state->changePassword(QStringLiteral("pw"), QStringLiteral("x"))),
                 QStringLiteral("会话已过期，请重新登录"));
        QVERIFY(!client.state->signedIn());
        QCOMPARE(client.state->notice(), QStringLiteral("会话已过期，请重新登录"));
    }

    void linksReachTheCopyAction_data()
    {
        QTest::addColumn<SubscriptionFormat>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("shadowrocket") << SubscriptionFormat::shadowrocket << QString();
        QTest::newRow("sing-box") << SubscriptionFormat::singBox << QStringLiteral("?format=sing-box");
    }

    void linksReachTheCopyAction()
    {
        QFETCH(SubscriptionFormat, format);
        QFETCH(QString, suffix);
        SignedInClient client(*m_controller);
        client.signIn();
        QString copied;
        const bool ok = runTask(client.state->copySubscriptionLink(
            [&](QString link) -> QCoro::Task<void> {
                copied = link;
                co_return;
            },
            format));
        QVERIFY(ok);
        QCOMPARE(copied, QStringLiteral("https://sub.example.com/sub/") + m_controller->subscriptionToken + suffix);
        QVERIFY(!client.state->session().copyingSubscription());
        // Compares the serialised request, so an added or missing field fails. The body is the
        // same for both formats.
        QCOMPARE(m_controller->lastBody("/v1/me/subscription").dump(),
                 std::string(R"({"allow_unverified_client":true})"));
    }

    void secondLinkWhileOneIsFetchedIsRefusedQuietly()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        m_controller->override("/v1/me/subscription", slowLink(*m_controller));
        VpnStateProbe::setNotice(*client.state, QStringLiteral("先前的提示"));
        auto first = client.state->copySubscriptionLink([](QString) -> QCoro::Task<void> { co_return; },
                                                        SubscriptionFormat::shadowrocket);
        // Set again once the first fetch has started, so the comparison below shows what the
        // second call alone did to the notice.
        VpnStateProbe::setNotice(*client.state, QStringLiteral("先前的提示"));
        QVERIFY(!runTask(client.state->copySubscriptionLink([](QString) -> QCoro::Task<void> { co_return; },
                                                            SubscriptionFormat::singBox)));
        QCOMPARE(client.state->notice(), QStringLiteral("先前的提示"));
        // The refused call must not disturb the fetch already running, which still ends in
        // success.
        QVERIFY(runTask(std::move(first)));
    }

    void logoutDuringAFetchHandsNothingToCopy()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        m_controller->override("/v1/me/subscription", slowLink(*m_controller));
        bool called = false;
        auto fetch = client.state->copySubscriptionLink(
            [&](QString) -> QCoro::Task<void> {
                called = true;
                co_return;
            },
            SubscriptionFormat::shadowrocket);
        // Waits until the request has reached the controller; otherwise the logout could come
        // first and no fetch would be interrupted.
        QVERIFY(spinUntil([&] { return m_controller->count("/v1/me/subscription") == 1; }));
        runTask(client.state->logout());
        QVERIFY(!runTask(std::move(fetch)));
        QVERIFY(!called);
        QVERIFY(!client.state->notice());
    }

    void invalidLinkIsShown()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        // Only the token in the link changes. The bad link gives a notice and a false result, but
        // does not end the session.
        m_controller->subscriptionToken = QString(64, u'A');
        QVERIFY(!runTask(client.state->copySubscriptionLink([](QString) -> QCoro::Task<void> { co_return; },
                                                            SubscriptionFormat::shadowrocket)));
        QCOMPARE(client.state->notice(), QStringLiteral("管理端返回了无效的订阅链接"));
        QVERIFY(client.state->signedIn());
    }
};

// Creates a core application without a GUI, which suffices because the copy actions are lambdas
// and no real clipboard is used.
QTEST_GUILESS_MAIN(VpnStateAccountTest)
#include "test_vpn_state_account.moc"
