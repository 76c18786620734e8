#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace tavrin {

class BinaryMessenger;
class SessionProtection;
class SoftwareUpdates;
class TrayNavigation;
class VpnState;
class WindowExitGuard;
class WindowLifecycleBinding;

// The entry of the application module: creates the one VpnState, starts it,
// loads the screens into the host's engine and guards the window's close.
class TavrinApp : public QObject {
    Q_OBJECT
public:
    // How the window starts: shown as loaded, or hidden for the host to show
    // when it is ready to be seen.
    enum class WindowStart { shown, hidden };

    // `messenger` carries the host's channels and outlives the app.
    TavrinApp(QQmlApplicationEngine &engine, BinaryMessenger &messenger, const QStringList &arguments,
              WindowStart start = WindowStart::shown);
    ~TavrinApp() override;

    // Where the window's screen, the module's entry, is found.
    static QUrl mainScreenUrl();

    // The main window, once the screens are loaded; none if loading failed.
    QQuickWindow *window() const;
    VpnState &model() const { return *m_model; }
    // What the update screens check, download and install with.
    SoftwareUpdates &updates() const { return *m_updates; }
    // What the window's close goes through.
    WindowExitGuard &exitGuard() const { return *m_exitGuard; }

private:
    QQmlApplicationEngine &m_engine;
    WindowLifecycleBinding *m_lifecycle;
    std::unique_ptr<SessionProtection> m_sessionProtection;
    std::unique_ptr<VpnState> m_model;
    std::unique_ptr<SoftwareUpdates> m_updates;
    std::unique_ptr<WindowExitGuard> m_exitGuard;
    // Owned by the engine: the dashboard lets go of it as the engine ends.
    TrayNavigation *m_trayNavigation;
};

} // namespace tavrin
