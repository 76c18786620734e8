#include "elevation_channel.h"
#include "end_of_session.h"
#include "library_search.h"
#include "main_window.h"
#include "previous_client.h"
#include "session_channel.h"
#include "single_instance.h"
#include "startup_probe.h"
#include "tray_icon.h"

#include <support/method_channel.h>
#include <ui/shell/tavrin_app.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSessionManager>

using namespace tavrin;
using namespace tavrin::host;

namespace {

// The client from its first frame to its end: the window, the tray, the
// activation by later copies and the end of the session.
int runClient(TavrinApp &app, BinaryMessenger &messenger, StartupProbe &probe)
{
    QQuickWindow &shown = *app.window();
    MainWindow window(shown, app.exitGuard());
    TrayIcon tray(app.model(), window, messenger);
    ElevationChannel elevation(
        messenger, [&shown] { return systemElevationTarget(shown.winId()); }, [&window] { window.requestExit(); });
    window.setTrayCheck([&tray] { return tray.ensure(); });
    EndOfSession endOfSession(app.model());
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &endOfSession,
                     [&](QSessionManager &) { endOfSession.endNow(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &endOfSession, &EndOfSession::endNow);
    InstancePresence presence({
        .activate = [&window] { window.showMainWindow(); },
        .taskbarCreated = [&tray] { tray.readd(); },
        .sessionEnding = [&endOfSession] { return endOfSession.needsTime(); },
        .sessionEnded = [&endOfSession] { endOfSession.endNow(); },
    });
    probe.watch(&shown);
    shown.setPosition(10, 10);
    window.showAtFirstFrame([&tray] { tray.ensure(); });
    return QApplication::exec();
}

} // namespace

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
    return runClient(app, messenger, probe);
}
