/*
 * Drives the login form without a window, against a real client state that talks to a scripted
 * controller. Typing goes into the form, submit() hands it to the state's session, and the
 * controller's answer comes back through the state, which decides whether the form is usable. Each
 * test gets a fresh controller, client and form. The client is not initialized at that point, so a
 * test that needs a usable form calls startUp() first.
 */
#include <signed_in_client.h>
#include <test_ca.h>

#include <ui/login/login_form.h>
#include <ui/shell/shell_labels.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The login answers of the controller once this much real time has passed,
// so a test sees the login while it runs.
ScriptedResponse slowRefusal()
{
    auto response = ScriptedResponse::json(401, R"({"error":"invalid credentials"})");
    response.headDelay = 300ms;
    return response;
}

// The form is usable in ready only. startingUp is what init() leaves behind, ready follows
// startUp(), and signingIn is ready plus a submitted login whose answer is held back.
enum class Phase { startingUp, ready, signingIn };

} // namespace

Q_DECLARE_METATYPE(Phase)

class LoginFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedController> m_controller;
    std::unique_ptr<SignedInClient> m_client;
    std::unique_ptr<LoginForm> m_form;

    // Blocks until initialization is done, so the form can be used on return.
    void startUp() { runTask(m_client->state->initialize()); }
    void fill(const QString &account, const QString &password)
    {
        m_form->setAccount(account);
        m_form->setPassword(password);
    }

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void init()
    {
        m_controller = std::make_unique<ScriptedController>();
        m_controller->addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
        // Start::later leaves initialization to the test, which is how the starting-up phase can
        // be observed at all.
        m_client =
            std::make_unique<SignedInClient>(*m_controller, LifecycleState::resumed, SignedInClient::Start::later);
        m_form = std::make_unique<LoginForm>();
        m_form->setState(m_client->state.get());
    }

    void cleanup()
    {
        // Reverse of the order in init(): the form was given the client's state and the client was
        // built on the controller, so each goes before the thing it was given.
        m_form.reset();
        m_client.reset();
        m_controller.reset();
    }

    void theButtonAndTheInputsFollowTheState_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<bool>("usable");
        QTest::newRow("starting up") << Phase::startingUp << u"正在检查登录状态"_s << false;
        QTest::newRow("ready") << Phase::ready << u"登录"_s << true;
        QTest::newRow("signing in") << Phase::signingIn << u"正在登录"_s << false;
    }

    void theButtonAndTheInputsFollowTheState()
    {
        QFETCH(Phase, phase);
        if (phase != Phase::startingUp)
            startUp();
        if (phase == Phase::signingIn) {
            // Has to be in place before submit(). The delayed answer keeps the login running while
            // the checks below look at it.
            m_controller->override("/v1/auth/login", slowRefusal());
            fill(u"alice"_s, u"pw"_s);
            m_form->submit();
        }
        QFETCH(QString, buttonText);
        QFETCH(bool, usable);
        QCOMPARE(m_form->buttonText(), buttonText);
        QCOMPARE(m_form->usable(), usable);
        QCOMPARE(m_form->working(), !usable);

        // While not usable, nothing the form offers changes anything.
        m_form->toggleRevealed();
        m_form->setRemember(true);
        QCOMPARE(m_form->revealed(), usable);
        QCOMPARE(m_form->remember(), usable);
        fill(u"bob"_s, u"secret"_s);
        m_form->submit();
        // A login starts at once: the session turns busy before the first
        // await, so a form that starts none leaves it idle.
        QCOMPARE(m_client->state->session().sessionBusy(), phase != Phase::startingUp);
        // Typing still reaches the fields while the form is not usable, but submit() then does
        // nothing and "secret" stays. In the ready phase submit() starts a login and empties the
        // password.
        QCOMPARE(m_form->password().isEmpty(), usable);
    }

    void anEmptyFieldStopsTheLogin_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("accountError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("no account") << u""_s << u"pw"_s << u"请输入账号"_s << u""_s;
        QTest::newRow("blank account") << u" \t "_s << u"pw"_s << u"请输入账号"_s << u""_s;
        QTest::newRow("no password") << u"alice"_s << u""_s << u""_s << u"请输入密码"_s;
        QTest::newRow("neither") << u""_s << u""_s << u"请输入账号"_s << u"请输入密码"_s;
        // A blank password is still a password: only the account is trimmed.
        QTest::newRow("blank password") << u"alice"_s << u" "_s << u""_s << u""_s;
    }

    void anEmptyFieldStopsTheLogin()
    {
        startUp();
        QFETCH(QString, account);
        QFETCH(QString, password);
        fill(account, password);
        m_form->submit();
        QFETCH(QString, accountError);
        QFETCH(QString, passwordError);
        QCOMPARE(m_form->accountError(), accountError);
        QCOMPARE(m_form->passwordError(), passwordError);
        const bool valid = accountError.isEmpty() && passwordError.isEmpty();
        // Read straight after submit(), without waiting: a valid form has already made the session
        // busy, a stopped one has not.
        QCOMPARE(m_client->state->session().sessionBusy(), valid);
        // A stopped login keeps what was typed.
        QCOMPARE(m_form->password(), valid ? QString() : password);
    }

    // Before the first submit an empty field shows no message. After it the messages are worked
    // out from the current text: typing "p" clears the password message, and emptying the account
    // raises its message without another submit.
    void theMessagesFollowTheTypingOnceShown()
    {
        startUp();
        m_form->setAccount(u"alice"_s);
        QCOMPARE(m_form->passwordError(), QString()); // not before a submit
        m_form->submit();
        QCOMPARE(m_form->passwordError(), u"请输入密码"_s);
        m_form->setPassword(u"p"_s);
        QCOMPARE(m_form->passwordError(), QString());
        m_form->setAccount(QString());
        QCOMPARE(m_form->accountError(), u"请输入账号"_s);
    }

    void aFailedLoginKeepsTheAccountAndDropsThePassword()
    {
        startUp();
        fill(u" alice "_s, u"wrong"_s);
        m_form->toggleRevealed();
        m_form->setRemember(true);
        m_form->submit();
        // The password leaves the form at once and is hidden again.
        QCOMPARE(m_form->password(), QString());
        QVERIFY(!m_form->revealed());
        // Lets the event loop run until the refusal has arrived; the checks above saw the form
        // before any answer could.
        QTRY_VERIFY(m_form->usable());
        QVERIFY(!m_client->state->signedIn());
        QVERIFY(m_client->state->notice());
        // The text stays as typed, spaces included, so trimming must not write back into the
        // field.
        QCOMPARE(m_form->account(), u" alice "_s);
        QVERIFY(m_form->remember());
        // The form's copy is gone by now, so the request body is what shows that the typed
        // password was sent. A missing key reads as an empty string and fails the comparison.
        QCOMPARE(m_controller->lastBody("/v1/auth/login").value("password", std::string()), std::string("wrong"));
    }

    void theAccountAsTypedSignsIn()
    {
        startUp();
        fill(u" alice "_s, u"pw"_s);
        m_form->submit();
        QTRY_VERIFY(m_client->state->signedIn());
        // The controller knows "alice" without spaces, so the login works only if they are
        // stripped on the way.
        QCOMPARE(m_client->state->session().username(), u"alice"_s);
    }

    void theBuiltInCatalogIsListedBeforeSigningIn()
    {
        const QStringList names = m_form->builtInNames();
        // startUp() is not called here, so the names must be there before initialization. Fixing
        // the count first also keeps the loop from passing on an empty list.
        QCOMPARE(names.size(), 31);
        const auto &nodes = m_client->state->catalog().displayNodes();
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(names[i], nodes[i].name);
    }

    void theVisibilityButtonSaysWhatItWillDo_data()
    {
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("icon");
        QTest::newRow("hidden") << false << u"密码"_s << u"显示密码"_s << u"visibility"_s;
        QTest::newRow("shown") << true << u"密码"_s << u"隐藏密码"_s << u"visibility_off"_s;
        QTest::newRow("other field") << true << u"新密码"_s << u"隐藏新密码"_s << u"visibility_off"_s;
    }

    // Both texts describe the action a click performs, not the current state: a hidden password
    // offers "visibility". The tooltip is built around the label, so 新密码 while shown gives 隐藏新密码.
    void theVisibilityButtonSaysWhatItWillDo()
    {
        QFETCH(bool, revealed);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        QFETCH(QString, icon);
        QCOMPARE(ShellLabels::visibilityTooltip(revealed, label), tooltip);
        QCOMPARE(ShellLabels::visibilityIcon(revealed), icon);
    }
};

// No display is needed, since the form is tested as a plain object.
QTEST_GUILESS_MAIN(LoginFormTest)

#include "test_login_form.moc"
