// A client for the tray checks, a program of its own so that a test can see
// it end and its icon go: the host's client loop over the real screens, on
// the loopback world of the connection tests (a build's own controller is
// out of reach here).
//
//   tavrin_tray_client connected|signedOut
//     connected: signed in as "alice" and connected to "n1" in system-proxy
//     mode, the proxy written through the reg.exe stand-in the environment
//     names; prints "proxy <port>" with the HTTP proxy port once connected.
//     signedOut: the login screen, nothing connected.
//   Prints "page <n>" for every page the dashboard was asked for through the
//   tray channel, and "ended <phase>" with the connection's phase once its
//   event loop ended.

#include <connection_client.h>
#include <test_ca.h>

#include <client_host.h>
#include <session_channel.h>

#include <support/method_channel.h>
#include <ui/shell/client_state_types.h>
#include <ui/shell/screen_defaults.h>
#include <ui/shell/tavrin_app.h>
#include <ui/shell/tray_navigation.h>
#include <ui/shell/window_exit_guard.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

using namespace tavrin;
using namespace tavrin::test;

namespace {

void say(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Connects to "n1" in system-proxy mode and says through which port.
bool connectThroughSystemProxy(ConnectionClient &c)
{
    c.state().setMode(ConnectionMode::systemProxy);
    if (!connectTo(c, QStringLiteral("n1")))
        return false;
    say(QStringLiteral("proxy %1").arg(configuredPorts(c.rig->script.records().last()).value(0)));
    return true;
}

// The screens over `state`, as the module loads them, hidden until the host
// shows them.
QQuickWindow *loadScreens(QQmlApplicationEngine &engine, VpnState &state, TrayNavigation &navigation)
{
    applyScreenDefaults();
    QmlVpnState::provideTo(engine, state);
    TrayNavigation::provideTo(engine, navigation);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("visible"), false}});
    engine.load(TavrinApp::mainScreenUrl());
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const bool connected = QApplication::arguments().value(1) == QLatin1String("connected");
    trustTestCertificateAuthority();
    ConnectionClient c({QStringLiteral("n1")});
    if (!connected)
        runTask(c.state().logout());
    else if (!connectThroughSystemProxy(c)) {
        say(QStringLiteral("failed to connect"));
        return 1;
    }

    BinaryMessenger messenger;
    host::registerSessionChannel(messenger);
    TrayNavigation navigation(&messenger);
    QObject::connect(&navigation, &TrayNavigation::pageRequested,
                     [](int page) { say(QStringLiteral("page %1").arg(page)); });
    QQmlApplicationEngine engine;
    QQuickWindow *window = loadScreens(engine, c.state(), navigation);
    if (!window)
        return 1;
    WindowExitGuard guard(c.state());
    guard.attach(window);
    const int code = host::runClient(*window, guard, c.state(), messenger);
    say(QStringLiteral("ended %1").arg(int(c.state().connection().phase())));
    return code;
}
