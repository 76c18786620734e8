#include "window_exit_guard.h"

#include <app_state/vpn_state.h>
#include <support/await_guard.h>
#include <support/detached.h>

#include <QEvent>

namespace tavrin {

WindowExitGuard::WindowExitGuard(VpnState &state, QObject *parent) : QObject(parent), m_state(state)
{
}

void WindowExitGuard::attach(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

void WindowExitGuard::setCloseToTray(std::function<bool()> hide)
{
    m_closeToTray = std::move(hide);
}

bool WindowExitGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close || m_exitAllowed)
        return QObject::eventFilter(watched, event);
    // Without a tray to go to, a close still ends the client, so that the
    // user is never left with neither a window nor an icon.
    if (!m_exitRequested && !m_preparing && m_closeToTray && m_closeToTray()) {
        event->ignore();
        return true;
    }
    m_exitRequested = false;
    // The close waits for the clean-up; a second request meanwhile only
    // waits for the same one.
    event->ignore();
    if (!m_preparing) {
        m_preparing = true;
        QPointer<WindowExitGuard> self = this;
        runDetached(prepareExit(), [self](std::exception_ptr failure) {
            if (!self)
                return;
            self->m_preparing = false;
            self->m_state.showFailure(failure);
        });
    }
    return true;
}

QCoro::Task<void> WindowExitGuard::prepareExit()
{
    const AwaitGuard guard(this, [] { return true; });
    co_await m_state.stopMeasurements();
    if (!guard.alive())
        co_return;
    co_await m_state.disconnect();
    if (!guard.alive())
        co_return;
    m_preparing = false;
    m_exitAllowed = true;
    if (m_window)
        m_window->close();
}

} // namespace tavrin
