/*
 * Maps each connection mode to its label; callers must pass one of the four enumerators, since no
 * other value may reach Q_UNREACHABLE.
 */
#include "connection_mode_label.h"

namespace tavrin {

QString connectionModeLabel(ConnectionMode mode)
{
    switch (mode) {
    case ConnectionMode::localProxy:
        return QStringLiteral("不改变系统代理");
    case ConnectionMode::systemProxy:
        return QStringLiteral("自动配置系统代理");
    case ConnectionMode::pac:
        return QStringLiteral("PAC 模式");
    case ConnectionMode::tunnel:
        return QStringLiteral("系统 VPN");
    }
    Q_UNREACHABLE();
}

} // namespace tavrin
