#include "client_host.h"
#include "elevation_channel.h"

#include "end_of_session.h"
#include "main_window.h"
#include "single_instance.h"
#include "tray_icon.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSessionManager>

namespace tavrin::host {

int runClient(QQuickWindow &shown, WindowExitGuard &guard, VpnState &state, BinaryMessenger &messenger)
{
    MainWindow window(shown, guard);
    TrayIcon tray(state, window, messenger);
    ElevationChannel elevation(
        messenger, [&shown] { return systemElevationTarget(shown.winId()); }, [&window] { window.requestExit(); });
    window.setTrayCheck([&tray] { return tray.ensure(); });
    EndOfSession endOfSession(state);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &endOfSession,
                     [&](QSessionManager &) { endOfSession.endNow(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &endOfSession, &EndOfSession::endNow);
    InstancePresence presence({
        .activate = [&window] { window.showMainWindow(); },
        .taskbarCreated = [&tray] { tray.readd(); },
        .sessionEnding = [&endOfSession] { return endOfSession.needsTime(); },
        .sessionEnded = [&endOfSession] { endOfSession.endNow(); },
    });
    shown.setPosition(10, 10);
    window.showAtFirstFrame([&tray] { tray.ensure(); });
    return QApplication::exec();
}

} // namespace tavrin::host
