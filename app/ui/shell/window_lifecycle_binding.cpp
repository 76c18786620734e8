/*
 * Combines a window's visibility and the application's focus into one LifecycleState. Signals from
 * both lead to update(), which works the state out afresh and announces it only when it differs.
 */
#include "window_lifecycle_binding.h"

#include <QGuiApplication>

namespace tavrin {

WindowLifecycleBinding::WindowLifecycleBinding(QObject *parent) : LifecycleBinding(parent)
{
}

void WindowLifecycleBinding::attach(QWindow *window)
{
    m_window = window;
    connect(window, &QWindow::visibilityChanged, this, &WindowLifecycleBinding::update);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &WindowLifecycleBinding::update);
    update();
}

LifecycleState WindowLifecycleBinding::lifecycleState() const
{
    return m_state;
}

void WindowLifecycleBinding::update()
{
    // Remains unknown when the window has been destroyed, as the QPointer is then null.
    LifecycleState next = LifecycleState::unknown;
    if (m_window) {
        const auto visibility = m_window->visibility();
        // Visibility is checked before focus, so a minimised window is paused even while the
        // application is active.
        if (visibility == QWindow::Hidden)
            next = LifecycleState::hidden;
        else if (visibility == QWindow::Minimized)
            next = LifecycleState::paused;
        else
            next = qGuiApp->applicationState() == Qt::ApplicationActive ? LifecycleState::resumed
                                                                        : LifecycleState::inactive;
    }
    if (next == m_state)
        return;
    // Stored before the signal, so a listener calling lifecycleState() gets the new value.
    m_state = next;
    emit lifecycleStateChanged(next);
}

} // namespace tavrin
