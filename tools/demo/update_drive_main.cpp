// The demo client driven through its update, for the relaunch test and its
// figure: the client's screens and state as the client loads them, in a
// process of their own that the relaunch step must wait for, run from a
// demo installation folder (the one the update replaces).
//
//   tavrin_demo_update_drive NODE
//
// With the environment the demo gives its client, it signs in as "demo"
// with the login remembered, connects through NODE in system proxy mode,
// and then, as the settings page's update tile does, checks, downloads and
// installs with "安装并重启" agreed at once; the relaunch step then ends it.
// It prints one line per step: "connected", "downloaded", "clicked MS" (the
// wall-clock time the install was agreed to, in ms since the epoch), or
// "failed TEXT" before it exits with 1.

#include <app_state/update/update_tile_flow.h>
#include <app_state/vpn_state.h>
#include <model/texts/update_texts.h>
#include <session_channel.h>
#include <support/method_channel.h>
#include <ui/shell/tavrin_app.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimer>

#include <iostream>

using namespace tavrin;

namespace {

const NodeEntry *findNode(const VpnState &state, const QString &id)
{
    for (const NodeEntry &node : state.catalog().nodes()) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

void fail(const QString &text)
{
    std::cout << "failed " << text.toStdString() << std::endl;
    QCoreApplication::exit(1);
}

QCoro::Task<bool> agreeAtOnce(QString)
{
    std::cout << "clicked " << QDateTime::currentMSecsSinceEpoch() << std::endl;
    co_return true;
}

QCoro::Task<void> connectThrough(VpnState &state, QString nodeId)
{
    while (!state.ready())
        co_await systemClock().sleep(Milliseconds(50));
    co_await state.login(QStringLiteral("demo"), QStringLiteral("demo-password"), true);
    state.setMode(ConnectionMode::systemProxy);
    const NodeEntry *node = findNode(state, nodeId);
    if (!node)
        co_return;
    co_await state.connect(*node);
}

QCoro::Task<void> drive(TavrinApp &app, QString nodeId)
{
    co_await connectThrough(app.model(), nodeId);
    if (app.model().connection().phase() != ConnectionPhase::connected) {
        fail(app.model().notice().value_or(QStringLiteral("not connected")));
        co_return;
    }
    std::cout << "connected" << std::endl;
    // Parented to the application: it lives until the process ends, as the
    // settings page's tile would.
    auto *tile = new UpdateTileFlow(app.updates(), std::nullopt, agreeAtOnce, qApp);
    co_await tile->_check();
    if (tile->release())
        co_await tile->_download(*tile->release());
    if (!tile->downloaded()) {
        fail(tile->statusText().value_or(QStringLiteral("nothing downloaded")));
        co_return;
    }
    std::cout << "downloaded" << std::endl;
    co_await tile->_install(*tile->downloaded());
    // The relaunch step is ready and the exit asked for; anything else is a
    // failure the tile shows.
    if (tile->statusText() != std::optional<QString>(updateInstallingText()))
        fail(tile->statusText().value_or(QStringLiteral("no install")));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tavrin"));
    QGuiApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        std::cerr << "usage: tavrin_demo_update_drive NODE\n";
        return 2;
    }
    BinaryMessenger messenger;
    host::registerSessionChannel(messenger);
    QQmlApplicationEngine engine;
    TavrinApp app(engine, messenger, {});
    if (!app.window())
        return 1;
    QTimer::singleShot(0, [&app, node = arguments.at(1)] { drive(app, node); });
    return QGuiApplication::exec();
}
