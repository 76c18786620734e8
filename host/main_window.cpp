/*
 * Carries the window from its cloaked first show, through hiding to the tray, to the real close.
 * Both ends meet in the exit guard, which holds the hide callback and is marked before a close
 * that must end the client. Until a tray check is set, hideToTray refuses and nothing is hidden.
 */
#include "main_window.h"

#include <ui/shell/window_exit_guard.h>

#include <QQuickWindow>

namespace tavrin::host {

MainWindow::MainWindow(QQuickWindow &window, WindowExitGuard &guard) : m_window(&window), m_guard(guard)
{
    m_guard.setCloseToTray([this] { return hideToTray(); });
}

MainWindow::~MainWindow()
{
    // The callback captures this object, and the guard lives on after it.
    m_guard.setCloseToTray({});
}

void MainWindow::showAtFirstFrame(std::function<void()> firstFrame)
{
    const quintptr id = m_window->winId(); // the native window exists from here on
    m_messages = std::make_unique<WindowMessageWatch>(id, [this] { m_guard.markExitRequest(); });
    applyTitleBarTheme(id);
    setWindowCloaked(id, true);
    // Qt may emit frameSwapped on the render thread; queuing brings the work to this object's
    // thread, and single-shot limits it to one frame.
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this, id, firstFrame = std::move(firstFrame)] {
            if (firstFrame)
                firstFrame();
            setWindowCloaked(id, false);
            m_presented = true;
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    m_window->show();
}

void MainWindow::showMainWindow()
{
    m_hiddenToTray = false;
    if (m_window->visibility() == QWindow::Minimized)
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

bool MainWindow::hideToTray()
{
    if (!m_hasTray || !m_hasTray())
        return false;
    m_hiddenToTray = true;
    m_window->hide();
    return true;
}

void MainWindow::requestExit()
{
    showMainWindow();
    if (postExitMarker(m_window->winId()))
        return;
    m_guard.markExitRequest();
    QMetaObject::invokeMethod(m_window, &QWindow::close, Qt::QueuedConnection);
}

} // namespace tavrin::host
