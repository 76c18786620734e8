#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace tavrin {
class BinaryMessenger;
class TrayPresenter;
class VpnState;
} // namespace tavrin

namespace tavrin::host {

class MainWindow;

// The client's icon in the notification area: its tip and image follow the
// connection, a click (or select) shows the main window, the context menu
// offers the window, the dashboard's pages and the one real quit.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `state`, `window` and `messenger` outlive the icon.
    TrayIcon(VpnState &state, MainWindow &window, BinaryMessenger &messenger);
    ~TrayIcon() override;

    // Adds the icon unless it is there already; whether it is there after.
    bool ensure();
    // The shell lost every icon: adds it again, and shows the window when
    // that fails while the window is hidden to the tray.
    void readd();
    // Whether the icon is in the notification area.
    bool shown() const;

    // Carries out the menu's command `id` (see TrayPresenter).
    void choose(int id);
    // The menu as the user sees it, for the tests' eyes.
    QMenu &menu() const { return *m_menu; }
    QSystemTrayIcon &icon() const { return *m_icon; }

private:
    void follow();

    MainWindow &m_window;
    BinaryMessenger &m_messenger;
    std::unique_ptr<TrayPresenter> m_presenter;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::optional<bool> m_iconConnected; // which image the icon shows, none before the first
};

} // namespace tavrin::host
