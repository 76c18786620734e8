// Runs the shell's and the login screen's QML tests against a real client
// state that talks to the scripted controller; each test file gets a fresh,
// not yet started state.
#include <signed_in_client.h>
#include <test_ca.h>

#include <support/detached.h>
#include <ui/shell/client_state_types.h>
#include <ui/shell/screen_defaults.h>
#include <ui/shell/tavrin_app.h>

#include <QQmlEngine>
#include <QtQuickTest>

using namespace std::chrono_literals;

namespace {

// What a QML test asks of the client state and the controller behind it.
class ShellDriver : public QObject {
    Q_OBJECT
public:
    void reset()
    {
        m_client.reset();
        m_controller = std::make_unique<tavrin::test::ScriptedController>();
        m_controller->addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
        m_client = std::make_unique<tavrin::test::SignedInClient>(*m_controller, tavrin::LifecycleState::resumed,
                                                                  tavrin::test::SignedInClient::Start::later);
    }
    tavrin::VpnState &state() { return *m_client->state; }

    Q_INVOKABLE void startUp()
    {
        tavrin::runDetached(m_client->state->initialize(), [](std::exception_ptr) {});
    }
    // The controller answers the next login with a refusal, after a while.
    Q_INVOKABLE void slowDownNextLogin()
    {
        auto refusal = tavrin::test::ScriptedResponse::json(401, R"({"error":"invalid credentials"})");
        refusal.headDelay = 400ms;
        m_controller->override("/v1/auth/login", refusal);
    }
    // The window's screen, as the module entry loads it.
    Q_INVOKABLE QUrl mainScreenUrl() const { return tavrin::TavrinApp::mainScreenUrl(); }
    Q_INVOKABLE int loginRequests() const { return m_controller->count("/v1/auth/login"); }
    Q_INVOKABLE void signOut()
    {
        tavrin::runDetached(m_client->state->logout(), [](std::exception_ptr) {});
    }

private:
    std::unique_ptr<tavrin::test::ScriptedController> m_controller;
    std::unique_ptr<tavrin::test::SignedInClient> m_client;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        tavrin::test::trustTestCertificateAuthority();
        tavrin::applyScreenDefaults();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The previous file's engine is gone with its screens by now.
        m_driver.reset();
        tavrin::QmlVpnState::provideTo(*engine, m_driver.state());
        engine->addImportPath(QStringLiteral("qrc:/"));
        qmlRegisterSingletonInstance("TavrinShellTest", 1, 0, "ShellDriver", &m_driver);
    }

private:
    ShellDriver m_driver;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(shell, Setup)

#include "shell_test_main.moc"
