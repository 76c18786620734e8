/*
 * Builds the client's objects in the constructor and winds them down in the destructor. The state
 * is made before the exit guard and the updates, which both refer to it. The engine is then given
 * the objects its screens look up, and only after that is the main screen loaded. The resulting
 * window is attached to the lifecycle binding and the exit guard, and the state's initialize() is
 * started last.
 */
#include "tavrin_app.h"

#include "client_state_types.h"
#include "screen_defaults.h"
#include "tray_navigation.h"
#include "window_exit_guard.h"
#include "window_lifecycle_binding.h"

#include <app_state/update/software_updates.h>
#include <app_state/vpn_state.h>
#include <core/network/system_tun_guard.h>
#include <platform/elevation.h>
#include <storage/channel_session_protection.h>
#include <support/http_client.h>

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace tavrin {

namespace {

bool wantsTunAfterElevation(const QStringList &arguments)
{
    // Both conditions are needed: the argument in a process that is not elevated gives false.
    return arguments.contains(QStringLiteral("--enable-tun-after-uac")) && platform::isElevated();
}

} // namespace

TavrinApp::TavrinApp(QQmlApplicationEngine &engine, BinaryMessenger &messenger, const QStringList &arguments,
                     WindowStart start)
    : m_engine(engine), m_lifecycle(new WindowLifecycleBinding(this)),
      m_sessionProtection(std::make_unique<ChannelSessionProtection>(messenger)),
      m_trayNavigation(new TrayNavigation(&messenger, &engine))
{
    HttpClient::trustBuildAuthority();
    VpnStateDependencies dependencies;
    // The binding exists already, but it has no window until attach() further down, so until then
    // it reports an unknown lifecycle.
    dependencies.lifecycleBinding = [this] { return m_lifecycle; };
    dependencies.sessionProtection = m_sessionProtection.get();
    dependencies.tunGuard = systemTunGuard(&messenger);
    m_model = std::make_unique<VpnState>(wantsTunAfterElevation(arguments), std::move(dependencies));
    m_exitGuard = std::make_unique<WindowExitGuard>(*m_model);
    SoftwareUpdateDependencies updates;
    updates.client = std::make_shared<SoftwareUpdateClient>(systemClock());
    updates.state = m_model.get();
    updates.lifecycleBinding = [this] { return m_lifecycle; };
    m_updates = std::make_unique<SoftwareUpdates>(std::move(updates));

    applyScreenDefaults();
    // The objects are provided before load(), which creates the screens that look them up. A
    // TrayNavigation that QML had to make itself would have no messenger and never be called.
    QmlVpnState::provideTo(m_engine, *m_model);
    QmlSoftwareUpdates::provideTo(m_engine, *m_updates);
    TrayNavigation::provideTo(m_engine, *m_trayNavigation);
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    // Initial properties reach only root objects created by a later load(), so this has to come
    // first.
    if (start == WindowStart::hidden)
        m_engine.setInitialProperties({{QStringLiteral("visible"), false}});
    m_engine.load(mainScreenUrl());
    // After a failed load there is no window to attach, yet the state is still initialized below.
    if (auto *shown = window()) {
        m_lifecycle->attach(shown);
        m_exitGuard->attach(shown);
        // The transport's set-up (loading libcurl, decoding the system's
        // roots) would hold the first transfer on this thread; it runs on a
        // worker once the window shows, so the login screen is not held up.
        QObject::connect(
            shown, &QQuickWindow::frameSwapped, this, [] { HttpClient::warmUp(); }, Qt::SingleShotConnection);
    }

    // initialize() reports its own failures through notice, and so does
    // what still escapes it.
    m_model->startOperation(m_model->initialize());
}

TavrinApp::~TavrinApp()
{
    // The guard refers to the model, so it goes first. dispose() then runs while the updates and
    // the session protection still exist; the members are destroyed after this body, the updates
    // before the model they point to.
    m_exitGuard.reset();
    m_model->dispose();
}

QUrl TavrinApp::mainScreenUrl()
{
    return QUrl(QStringLiteral("qrc:/Tavrin/ui/Main.qml"));
}

QQuickWindow *TavrinApp::window() const
{
    const auto roots = m_engine.rootObjects();
    // Also null when the first root object is not a QQuickWindow.
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

} // namespace tavrin
