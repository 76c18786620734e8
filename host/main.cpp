#include "library_search.h"
#include "session_channel.h"
#include "startup_probe.h"

#include <support/method_channel.h>
#include <ui/shell/tavrin_app.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char *argv[])
{
    tavrin::host::restrictLibrarySearch();
    tavrin::host::StartupProbe probe;
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tavrin"));
    QGuiApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // The module reaches the host only through this messenger's channels.
    tavrin::BinaryMessenger messenger;
    tavrin::host::registerSessionChannel(messenger);

    QQmlApplicationEngine engine;
    tavrin::TavrinApp app(engine, messenger, QGuiApplication::arguments());
    if (!app.window())
        return 1;
    probe.watch(app.window());
    return QGuiApplication::exec();
}
