#pragma once

#include <QString>

namespace tavrin {

// The password field's label on the login screen, and what the visibility
// button names by default.
inline QString passwordText()
{
    return QStringLiteral("密码");
}

// The visibility button's tooltip while the field named shows its text.
inline QString hideFieldText(const QString &field)
{
    return QStringLiteral("隐藏%1").arg(field);
}

// The visibility button's tooltip while the field named hides its text.
inline QString showFieldText(const QString &field)
{
    return QStringLiteral("显示%1").arg(field);
}

// The tray icon's tip: the client's name, then how the connection stands.
inline QString trayTipText(const QString &product, const QString &connection)
{
    return QStringLiteral("%1 · %2").arg(product, connection);
}

// The tray menu's default command: show the main window.
inline QString openMainWindowText()
{
    return QStringLiteral("打开主窗口");
}

// The tray menu's command that disconnects and ends the client.
inline QString disconnectAndQuitText()
{
    return QStringLiteral("断开并退出");
}

} // namespace tavrin
