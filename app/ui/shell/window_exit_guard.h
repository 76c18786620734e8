#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWindow>

namespace tavrin {

class VpnState;

// Closing the main window first stops the node tests the user started, then
// disconnects (which puts the system proxy back); only when both succeeded
// does the window close. If either fails the close is cancelled, the window
// stays with the failure as the notice, and the user may close it again.
class WindowExitGuard : public QObject {
    Q_OBJECT
public:
    explicit WindowExitGuard(VpnState &state, QObject *parent = nullptr);

    void attach(QWindow *window);
    // Stopping and disconnecting for a close request is under way.
    bool preparing() const { return m_preparing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> prepareExit();

    VpnState &m_state;
    QPointer<QWindow> m_window;
    bool m_preparing = false;
    bool m_exitAllowed = false;
};

} // namespace tavrin
