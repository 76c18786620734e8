#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QQuickWindow;

namespace tavrin {
class WindowExitGuard;
}

namespace tavrin::host {

// The value a close request carries when the host itself ends the client
// (the tray's "disconnect and quit", the hand-over to an elevated copy): the
// one close that is not a hide to the tray.
constexpr quintptr exitMarker = 0x564E5451;

// The OS half of the main window, over its native id.

// Keeps a shown window off the screen (cloaked) or lets it be seen. On
// Windows the desktop composes a cloaked window without showing it, so its
// first frame is rendered before anyone sees it; POSIX has no such state and
// the X server paints nothing before that frame either, so it does nothing.
void setWindowCloaked(quintptr window, bool cloaked);
// Turns the title bar dark when the user's apps use the dark theme, light
// when they use the light one; leaves it when the setting cannot be read.
// Nothing on POSIX, where the window manager draws the title bar.
void applyTitleBarTheme(quintptr window);
// Posts a close request carrying the exit marker; false where requests carry
// no values (POSIX), and the caller marks and closes in-process instead.
bool postExitMarker(quintptr window);

// Watches the messages of a native window for as long as it lives: a close
// carrying the exit marker calls `exitMarked` before the close is handled, a
// colour change of the desktop applies the title-bar theme again.
class WindowMessageWatch {
public:
    WindowMessageWatch(quintptr window, std::function<void()> exitMarked);
    ~WindowMessageWatch();
    WindowMessageWatch(const WindowMessageWatch &) = delete;
    WindowMessageWatch &operator=(const WindowMessageWatch &) = delete;

    struct Native;

private:
    std::unique_ptr<Native> m_native;
};

// The client's main window as the host runs it: kept hidden until its first
// frame is rendered, hidden to the tray on a close, shown again on request,
// and closed for real only through the exit marker, which the module's exit
// guard turns into stopping the node tests and disconnecting first.
class MainWindow : public QObject {
    Q_OBJECT
public:
    // `window` and `guard` outlive this object.
    MainWindow(QQuickWindow &window, WindowExitGuard &guard);
    ~MainWindow() override;

    QQuickWindow &window() const { return *m_window; }

    // Shows the window cloaked, and at its first rendered frame runs
    // `firstFrame` (the tray icon goes in then) and lets it be seen.
    void showAtFirstFrame(std::function<void()> firstFrame);
    // Whether the first frame was rendered and the window let be seen.
    bool presented() const { return m_presented; }

    // Brings the window back: restored when minimised, else shown, and
    // brought to the foreground.
    void showMainWindow();
    // A close goes to the tray through this: hides the window. `hasTray`
    // says whether an icon exists or could be made; without one the close
    // goes on as a real close and nothing is hidden.
    void setTrayCheck(std::function<bool()> hasTray) { m_hasTray = std::move(hasTray); }
    bool hiddenToTray() const { return m_hiddenToTray; }

    // Ends the client: shows the window, then closes it with the exit marker.
    void requestExit();

private:
    bool hideToTray();

    QQuickWindow *m_window;
    WindowExitGuard &m_guard;
    std::unique_ptr<WindowMessageWatch> m_messages;
    std::function<bool()> m_hasTray;
    bool m_hiddenToTray = false;
    bool m_presented = false;
};

} // namespace tavrin::host
