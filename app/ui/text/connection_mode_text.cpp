#include "connection_mode_text.h"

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

std::optional<ConnectionQuestion> connectionQuestion(ConnectionMode mode)
{
    switch (mode) {
    case ConnectionMode::localProxy:
        return std::nullopt;
    case ConnectionMode::systemProxy:
    case ConnectionMode::pac:
        return ConnectionQuestion{
            QStringLiteral("启用当前用户系统代理？"),
            QStringLiteral(
                "通过验证后，将改变本机用户的系统代理设置。遵循该设置的应用可能受影响；断开时恢复本 App 的更改。"),
            QStringLiteral("连接")};
    case ConnectionMode::tunnel:
        return ConnectionQuestion{
            QStringLiteral("连接 Windows TUN？"),
            QStringLiteral("系统流量会按当前路由模式分流。远程会话、已运行的远控程序或其他隧道会阻止启动。"),
            QStringLiteral("我在本机控制台，继续")};
    }
    Q_UNREACHABLE();
}

} // namespace tavrin
