#pragma once

#include <app_state/lifecycle_binding.h>

#include <QPointer>
#include <QWindow>

namespace tavrin {

// The lifecycle of the main window as the client state sees it: in front of
// the user while visible and not minimised (focused or not), in the
// background when minimised or hidden to the tray.
class WindowLifecycleBinding final : public LifecycleBinding {
    Q_OBJECT
public:
    explicit WindowLifecycleBinding(QObject *parent = nullptr);

    void attach(QWindow *window);
    LifecycleState lifecycleState() const override;

private:
    void update();

    QPointer<QWindow> m_window;
    LifecycleState m_state = LifecycleState::unknown;
};

} // namespace tavrin
