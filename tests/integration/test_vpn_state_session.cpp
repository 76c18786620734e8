/*
 * Tests signing in and out through the VPN state against a scripted controller, including the
 * login record kept on disk. Before each test the fixture sets up a new controller with one
 * account and removes any record left by the previous test. A client reads that record as it
 * starts, so destroying one client and building another plays the part of closing and reopening
 * the program. The tests then compare the state, its notice, the record file and the requests the
 * controller counted.
 */
#include <signed_in_client.h>
#include <test_ca.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// The shared client, with the two things these tests vary: the origin the
// state talks to and whether the device identity can be loaded.
struct Client : SignedInClient {
    enum class Identity { loaded, unavailable };

    // An empty origin keeps the one that SignedInClient sets up, and start = false leaves the
    // state not yet started. The lambda captures its two values by copy, so it does not depend on
    // the constructor's parameters staying alive.
    Client(ScriptedController &controller, QString origin = {}, Identity identity = Identity::loaded, bool start = true)
        : SignedInClient(controller, LifecycleState::resumed, start ? Start::now : Start::later, {},
                         [origin, identity](VpnStateDependencies &dependencies) {
                             if (!origin.isEmpty())
                                 dependencies.controllerOrigin = origin;
                             if (identity == Identity::unavailable)
                                 dependencies.deviceIdentityLoader = []() -> QCoro::Task<QString> {
                                     throw std::runtime_error("storage refused");
                                     // Never reached, but it makes the lambda a coroutine. Without
                                     // it the exception would leave the call directly instead of
                                     // being carried by the returned task.
                                     co_return QString();
                                 };
                         })
    {
    }
};

// Must match the place where the client keeps its files below LOCALAPPDATA; with a wrong path, the
// checks that a file is absent would pass without proving anything.
QString storagePath(const QTemporaryDir &root, const char *name)
{
    return root.filePath(QStringLiteral("Orvanta/UserClient/") + QString::fromLatin1(name));
}

} // namespace

class VpnStateSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Replaced before each test. Clients are local to a test, so they are gone by the time their
    // controller is.
    std::unique_ptr<ScriptedController> m_controller;

    QString rememberedFile() const { return storagePath(m_root, "remembered-session"); }

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void init()
    {
        // Has to be set before a client is built, so that its files go to the temporary directory
        // and not to the real user profile.
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
        // The temporary directory is shared by all the tests, and a record left in it would sign
        // the next client in at start.
        QFile::remove(rememberedFile());
        m_controller = std::make_unique<ScriptedController>();
        m_controller->addAccount(QStringLiteral("alice"), QStringLiteral("pw 1"), QStringLiteral("Alice"));
    }

    void loginTrimsTheNameAndShowsTheControllersName()
    {
        Client client(*m_controller);
        runTask(client.state->login(QStringLiteral("  alice \t"), QStringLiteral("pw 1"), false));
        QVERIFY(client.state->signedIn());
        QCOMPARE(client.state->session().username(), QStringLiteral("Alice"));
        QVERIFY(!client.state->session().sessionBusy());
        QVERIFY(!client.state->notice());
        const auto body = m_controller->lastBody("/v1/auth/login");
        QCOMPARE(body["username"].get<std::string>(), std::string("alice"));
        QCOMPARE(body["password"].get<std::string>(), std::string("pw 1")); // sent as typed
        // The device id sent with the login must be the very one that the session holds.
        QCOMPARE(QString::fromStdString(body["device_id"].get<std::string>()), *client.state->session().deviceId());
        QVERIFY(!body["device_name"].get<std::string>().empty());
    }

    void loginFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("notice");
        QTest::newRow("wrong password") << "nope" << false << QStringLiteral("登录失败，请检查账号和密码");
        QTest::newRow("expired session") << "pw 1" << true << QStringLiteral("管理端返回了已经过期的会话");
    }

    void loginFailures()
    {
        QFETCH(QString, password);
        QFETCH(bool, expired);
        QFETCH(QString, notice);
        Client client(*m_controller);
        // The password is accepted here, but the session that comes back ended one second before
        // the client's present time, so it has to be turned down.
        if (expired)
            m_controller->setSessionExpiry(client.clock.now().addSecs(-1));
        // Remembering is asked for on purpose: only then does the missing file below show that a
        // failed login stores nothing.
        runTask(client.state->login(QStringLiteral("alice"), password, true));
        QVERIFY(!client.state->signedIn());
        QVERIFY(client.state->session().username().isEmpty());
        QCOMPARE(client.state->notice(), notice);
        QVERIFY(!client.state->session().sessionBusy());
        QVERIFY(!QFile::exists(rememberedFile()));
    }

    void loginBeforeReadyDoesNothing()
    {
        Client client(*m_controller, {}, Client::Identity::loaded, false);
        // The spy is attached after the client is built, so it counts only what the login causes,
        // which must be nothing: no signal, no notice and no request.
        QSignalSpy notified(client.state.get(), &VpnState::changed);
        runTask(client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), false));
        QVERIFY(!client.state->signedIn());
        QVERIFY(!client.state->notice());
        QCOMPARE(notified.count(), 0);
        QCOMPARE(m_controller->count("/v1/auth/login"), 0);
    }

    void loginWithoutIdentityIsRefused()
    {
        Client client(*m_controller, {}, Client::Identity::unavailable);
        // A device identity that fails to load does not keep the state from becoming ready. It is
        // the login that is refused, locally and before any request goes out.
        QVERIFY(client.state->ready());
        runTask(client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), false));
        QCOMPARE(client.state->notice(), QStringLiteral("设备标识未建立，无法登录"));
        QCOMPARE(m_controller->count("/v1/auth/login"), 0);
    }

    // A logout that takes over while the login's first refresh runs owns the
    // busy flag from then on: the login's end must not release it, or a
    // second logout would run and revoke twice.
    void aLogoutDuringTheFirstRefreshIsNotCutShortByTheLogin()
    {
        Client client(*m_controller);
        auto slowCatalog = ScriptedResponse::json(200, QByteArray(R"({"items":[]})"));
        // The two delays set the order of events: the catalog keeps the login in its first refresh
        // for 200 ms, and the logout answer takes 600 ms, so the login ends while the first logout
        // is still running.
        slowCatalog.headDelay = 200ms;
        m_controller->override("/v1/catalog", slowCatalog);
        auto slowLogout = ScriptedResponse::json(200, QByteArray("{}"));
        slowLogout.headDelay = 600ms;
        m_controller->override("/v1/auth/logout", slowLogout);

        // The task is kept and not awaited, because the logout has to start while the login is
        // still in progress.
        auto login = client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), false);
        QTRY_VERIFY(client.state->signedIn());
        auto firstLogout = client.state->logout();
        runTask(std::move(login));
        // The login has ended by now, yet the flag must still be set, as it belongs to the running
        // logout. That is what makes the next logout call return without a request of its own.
        QVERIFY(client.state->session().sessionBusy());
        runTask(client.state->logout()); // refused: the first one still runs
        runTask(std::move(firstLogout));
        QCOMPARE(m_controller->count("/v1/auth/logout"), 1);
        QVERIFY(!client.state->signedIn());
        QVERIFY(!client.state->notice());
        QVERIFY(!client.state->session().sessionBusy());
    }

    void rememberedLoginComesBackWithoutARequest()
    {
        {
            // Leaving this block destroys the client without a logout, so its record stays on disk
            // for the second one.
            Client first(*m_controller);
            runTask(first.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), true));
            QVERIFY(first.state->session().sessionRemembered());
        }
        QFile file(rememberedFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        // Neither the token nor the user's name may be readable in the stored bytes.
        QVERIFY(!stored.contains(m_controller->lastIssuedToken().toLatin1()));
        QVERIFY(!stored.contains("Alice"));

        Client second(*m_controller);
        QVERIFY(second.state->signedIn());
        QVERIFY(second.state->session().sessionRemembered());
        QCOMPARE(second.state->session().username(), QStringLiteral("Alice"));
        QCOMPARE(second.state->session().api()->session()->token, m_controller->lastIssuedToken());
        // No second login: the start-up refresh already rides on the remembered token.
        QCOMPARE(m_controller->count("/v1/auth/login"), 1);
        QCOMPARE(m_controller->requestsTo("/v1/catalog").last().headers.value("authorization"),
                 "Bearer " + m_controller->lastIssuedToken().toLatin1());
    }

    void loginWithoutRememberingDeletesAnOlderRecord()
    {
        {
            Client first(*m_controller);
            runTask(first.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), true));
        }
        QVERIFY(QFile::exists(rememberedFile()));
        // This client starts signed in from the record, so it logs out before the new login
        // without remembering.
        Client second(*m_controller);
        runTask(second.state->logout());
        runTask(second.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), false));
        QVERIFY(second.state->signedIn());
        QVERIFY(!second.state->session().sessionRemembered());
        QVERIFY(!QFile::exists(rememberedFile()));
    }

    void unprotectableLoginWorksButIsNotRemembered()
    {
        Client client(*m_controller);
        // Makes the protection of the stored session fail. The login itself still succeeds, and
        // the user only learns through the notice that it will not be kept.
        client.protection.refuse = true;
        runTask(client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), true));
        QVERIFY(client.state->signedIn());
        QVERIFY(!client.state->session().sessionRemembered());
        QCOMPARE(client.state->notice(), QStringLiteral("本机无法保存登录状态，下次打开需重新登录。"));
    }

    void recordOfAnotherControllerIsDeleted()
    {
        {
            Client first(*m_controller);
            runTask(first.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), true));
        }
        // Only the origin of this second controller is used. The record was made for the first
        // one, so the client must neither sign in with it nor keep it.
        ScriptedController other;
        Client second(*m_controller, other.origin());
        QVERIFY(!second.state->signedIn());
        QVERIFY(!QFile::exists(rememberedFile()));
    }

    void logoutRevokesAndForgets()
    {
        Client client(*m_controller);
        runTask(client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), true));
        // Gives the account a favorite, so that the empty list after the next login shows that
        // logging out cleared it.
        client.state->toggleFavorite(QStringLiteral("n1"));
        QSignalSpy notified(client.state.get(), &VpnState::changed);
        runTask(client.state->logout());
        QVERIFY(!client.state->signedIn());
        QVERIFY(client.state->session().username().isEmpty());
        QVERIFY(!client.state->notice());
        QCOMPARE(m_controller->count("/v1/auth/logout"), 1);
        QVERIFY(!QFile::exists(rememberedFile()));
        QVERIFY(notified.count() >= 2);

        runTask(client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), false));
        QVERIFY(client.state->catalog().favorites().isEmpty());
    }

    void logoutAgainstASilentControllerGivesUpAfterFourSeconds()
    {
        Client client(*m_controller);
        runTask(client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), false));
        const auto silent = ScriptedResponse::silent();
        m_controller->override("/v1/auth/logout", silent);

        auto logout = client.state->logout();
        // The request must have reached the controller before the clock moves, so that the time
        // that passes is spent waiting for the answer.
        QVERIFY(spinUntil([&] { return m_controller->count("/v1/auth/logout") == 1; }));
        // One millisecond short of four seconds the logout is still busy and the user still signed
        // in. At 4000 ms the client signs out on its own, with a notice that the revocation was
        // not confirmed.
        client.clock.advance(3999ms);
        QVERIFY(client.state->session().sessionBusy()); // still waiting for the controller
        QVERIFY(client.state->signedIn());
        client.clock.advance(1ms);
        runTask(std::move(logout));
        QVERIFY(!client.state->signedIn());
        QCOMPARE(client.state->notice(), QStringLiteral("服务端令牌撤销未确认"));
    }

    void logoutAcceptsARevokedToken()
    {
        Client client(*m_controller);
        runTask(client.state->login(QStringLiteral("alice"), QStringLiteral("pw 1"), false));
        // The token is already invalid when the logout presents it. This counts as a completed
        // logout and leaves no notice, unlike the silent controller in the test above.
        m_controller->revokeAllTokens();
        runTask(client.state->logout());
        QVERIFY(!client.state->signedIn());
        QVERIFY(!client.state->notice());
    }
};

QTEST_GUILESS_MAIN(VpnStateSessionTest)
#include "test_vpn_state_session.moc"
