#include "client_host.h"
#include "library_search.h"
#include "previous_client.h"
#include "session_channel.h"
#include "single_instance.h"
#include "startup_probe.h"

#include <support/method_channel.h>
#include <ui/shell/tavrin_app.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

using namespace tavrin;
using namespace tavrin::host;

int main(int argc, char *argv[])
{
    restrictLibrarySearch();
    StartupProbe probe;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrin"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));

    if (!waitForPreviousClient(QApplication::arguments().mid(1)))
        return 1;
    InstanceLock lock; // held until the process ends
    if (const auto handedOver = claimSingleInstance(lock))
        return *handedOver;

    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The module reaches the host only through this messenger's channels;
    // the elevation channel joins once there is a window to close.
    BinaryMessenger messenger;
    registerSessionChannel(messenger);

    QQmlApplicationEngine engine;
    TavrinApp app(engine, messenger, QApplication::arguments(), TavrinApp::WindowStart::hidden);
    if (!app.window())
        return 1;
    probe.watch(app.window());
    return runClient(*app.window(), app.exitGuard(), app.model(), messenger);
}
