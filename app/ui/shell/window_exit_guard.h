#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace tavrin {

class VpnState;

// Ending the client through its main window first stops the node tests the
// user started, then disconnects (which puts the system proxy back); only
// when both succeeded does the window close. If either fails the close is
// cancelled, the window stays with the failure as the notice, and the user
// may try again. With a close-to-tray handler, only a close marked as an exit
// request ends the client that way; any other close is offered to the
// handler, which may hide the window instead.
class WindowExitGuard : public QObject {
    Q_OBJECT
public:
    explicit WindowExitGuard(VpnState &state, QObject *parent = nullptr);

    void attach(QWindow *window);
    // A close that is not an exit request goes to `hide` first; when it
    // returns true (the window went to the tray) the close is consumed. An
    // empty handler makes every close an exit request again.
    void setCloseToTray(std::function<bool()> hide);
    // The next close request is the real end of the client, not a hide.
    void markExitRequest() { m_exitRequested = true; }
    // Stopping and disconnecting for a close request is under way.
    bool preparing() const { return m_preparing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> prepareExit();

    VpnState &m_state;
    QPointer<QWindow> m_window;
    std::function<bool()> m_closeToTray;
    bool m_exitRequested = false;
    bool m_preparing = false;
    bool m_exitAllowed = false;
};

} // namespace tavrin
