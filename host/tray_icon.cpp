#include "tray_icon.h"

#include "main_window.h"
#include "tray_channel.h"

#include <app_state/vpn_state.h>

#include <ui/shell/tray_presenter.h>

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tavrin::host {

namespace {

constexpr int iconSide = 64; // the shell scales it down to its own size

} // namespace

TrayIcon::TrayIcon(VpnState &state, MainWindow &window, BinaryMessenger &messenger)
    : m_window(window), m_messenger(messenger), m_presenter(std::make_unique<TrayPresenter>()),
      m_menu(std::make_unique<QMenu>()), m_icon(std::make_unique<QSystemTrayIcon>())
{
    for (const TrayMenuEntry &entry : TrayPresenter::menuEntries()) {
        if (entry.id == 0) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(entry.text);
        action->setData(entry.id);
        if (entry.isDefault)
            m_menu->setDefaultAction(action);
        QObject::connect(action, &QAction::triggered, this, [this, id = entry.id] { choose(id); });
    }
    m_icon->setContextMenu(m_menu.get());
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A double click needs nothing of its own: its first click showed the window.
        if (why == QSystemTrayIcon::Trigger)
            m_window.showMainWindow();
    });
    QObject::connect(m_presenter.get(), &TrayPresenter::changed, this, &TrayIcon::follow);
    m_presenter->setState(&state);
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
}

bool TrayIcon::ensure()
{
    if (!m_icon->isVisible())
        m_icon->show();
    return shown();
}

void TrayIcon::readd()
{
    m_icon->hide();
    if (!ensure() && m_window.hiddenToTray())
        m_window.showMainWindow();
}

bool TrayIcon::shown() const
{
    return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::choose(int id)
{
    if (id == TrayPresenter::disconnectAndQuitId) {
        m_window.requestExit();
        return;
    }
    m_window.showMainWindow();
    for (const TrayMenuEntry &entry : TrayPresenter::menuEntries())
        if (entry.id == id && !entry.page.isEmpty())
            sendTrayNavigation(m_messenger, entry.page);
}

void TrayIcon::follow()
{
    // Both are compared first: a tip set again makes some shells redraw it.
    const QString tip = m_presenter->toolTip();
    if (m_icon->toolTip() != tip)
        m_icon->setToolTip(tip);
    const bool connected = m_presenter->connected();
    if (m_iconConnected != connected) {
        m_icon->setIcon(QIcon(QPixmap::fromImage(m_presenter->iconImage(iconSide))));
        m_iconConnected = connected;
    }
}

} // namespace tavrin::host
