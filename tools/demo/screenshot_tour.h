#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;
class QQuickWindow;

namespace tavrin {

class DashboardActions;
class LoginForm;
class PageZoom;
class ThemePalette;
class VpnState;

namespace demo {

// Walks the client's real screens through the states worth looking at and
// saves each as the window shows it, in the light and the dark theme and at
// a wide and a narrow window size: "<nn>-<state>-<theme>-<width>x<height>.png".
//
// It works through the screens' own objects (the login form, the dashboard's
// actions, the page zoom, the theme, the dialogs' open()) and waits on the
// conditions each step leads to, never on synthetic input: events a window
// manager or the input method may reorder would make the pictures differ
// from run to run, and a step that did not happen would go unnoticed.
class ScreenshotTour {
public:
    struct Account {
        QString username;
        QString password;
    };

    // `workingNode` is a node whose connection succeeds, `testedNode`
    // another one, whose own test succeeds.
    ScreenshotTour(QQuickWindow &window, VpnState &state, ThemePalette &theme, QString folder, Account account,
                   QString workingNode, QString testedNode);

    // Throws std::runtime_error naming the state that did not come in time.
    void run();
    // The files saved so far, in order.
    const QStringList &saved() const { return m_saved; }

private:
    using Condition = std::function<bool()>;

    void login();
    void catalog();
    void pages();
    void zoom();
    void finish();

    // Saves `name` in every theme and size. `holds` tells whether the state
    // still shows, `restore` brings it back when it went (a test run that
    // ended); both default to a state that stays.
    void shoot(const QString &name, const Condition &holds = {}, const std::function<void()> &restore = {});
    void grab(const QString &file);
    // Lets the event loop run until `condition` holds, for at most `limit`.
    void waitFor(const char *what, const Condition &condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until the window drew a frame after everything so far.
    void settle();
    void setPage(int page);
    void showDialog(const char *property, bool shown);
    QObject &dashboard() const;
    QObject &settingsPage() const;
    LoginForm &loginForm() const;
    DashboardActions &dashboardActions() const;
    PageZoom &pageZoom() const;

    QQuickWindow &m_window;
    VpnState &m_state;
    ThemePalette &m_theme;
    QString m_folder;
    Account m_account;
    QString m_workingNode;
    QString m_testedNode;
    int m_shot = 0;
    int m_frames = 0;
    QStringList m_saved;
};

} // namespace demo
} // namespace tavrin
