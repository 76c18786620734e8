#pragma once

#include "state_presenter.h"

#include <QImage>
#include <QList>
#include <QString>

namespace tavrin {

// One line of the tray menu: a command with its id and text, or a separator.
struct TrayMenuEntry {
    int id = 0;   // 0 for a separator
    QString text; // empty for a separator
    QString page; // the dashboard page the command asks for, if any
    bool isDefault = false;
};

// What the tray icon shows of the client state: the tip (the client's name,
// then how the connection stands and through which node) and whether the
// connected icon is shown; and the tray menu, top to bottom.
class TrayPresenter : public StatePresenter {
    Q_OBJECT
public:
    // The menu's command ids.
    static constexpr int openWindowId = 1;
    static constexpr int disconnectAndQuitId = 2;
    static constexpr int connectionPageId = 3;
    static constexpr int usagePageId = 4;
    static constexpr int settingsPageId = 5;

    using StatePresenter::StatePresenter;

    // "Tamsel群专用VPN · 已连接 东京 1" while connected, else the client's
    // name with the connection's phase ("· 未连接", "· 正在断开", ...).
    QString toolTip() const;
    // Whether the icon shows the connection up.
    bool connected() const;
    // The icon, `side` pixels square: the logo in its colours while
    // connected, in greys otherwise.
    QImage iconImage(int side) const;
    static QList<TrayMenuEntry> menuEntries();
};

} // namespace tavrin
