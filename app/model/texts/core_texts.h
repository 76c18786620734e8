#pragma once

#include <QString>

namespace tavrin {

// What the desktop driver tells the user about the proxy core and the
// connection through it.

// The network of the previous connection could not be put back.
inline QString previousNetworkNotRestoredText()
{
    return QStringLiteral("无法恢复上一次连接的本机网络，请重试断开");
}

// The Windows proxy settings could not be checked before connecting.
inline QString proxyCheckFailedText()
{
    return QStringLiteral("无法检查 Windows 系统代理状态");
}

// The core's executable could not be read.
inline QString coreFileUnreadableText()
{
    return QStringLiteral("无法读取 Xray 核心文件，请检查安装目录和文件权限");
}

// The route towards the node could not be read.
inline QString routeUnreadableText()
{
    return QStringLiteral("无法读取本机网络路由");
}

// The routing databases beside the core could not be read.
inline QString routingDatabasesUnreadableText()
{
    return QStringLiteral("无法读取路由规则库，请检查安装目录和文件权限");
}

// No local listener port or TUN adapter could be prepared.
inline QString listenersUnpreparedText()
{
    return QStringLiteral("无法准备本机代理监听或 TUN 网卡");
}

// The core's configuration check could not be started.
inline QString configCheckUnstartedText()
{
    return QStringLiteral("无法启动 Xray 配置检查，请检查核心执行权限");
}

// The core could not be started or did not open its listeners.
inline QString coreUnstartedText()
{
    return QStringLiteral("无法启动 Xray 或打开本机监听端口");
}

// The exit check through the node could not be carried out.
inline QString exitCheckUnfinishedText()
{
    return QStringLiteral("无法完成此节点的 HTTPS 出口验证");
}

// The exit was verified but the system proxy could not be switched on.
inline QString proxyNotSwitchedText()
{
    return QStringLiteral("已验证节点出口，但无法启用本机系统代理");
}

// A newer connect or stop replaced this attempt.
inline QString connectCancelledText()
{
    return QStringLiteral("连接操作已取消");
}

// The attempt's grant expired before it was done.
inline QString grantExpiredText()
{
    return QStringLiteral("连接授权已过期");
}

// A system network mode this build does not support.
inline QString modeUnavailableText()
{
    return QStringLiteral("此桌面构建尚未接入该系统网络模式");
}

// The core ended while the connection was being set up.
inline QString coreStoppedText()
{
    return QStringLiteral("Xray 连接已停止");
}

// A TUN connection needs an expected exit address to check.
inline QString tunNeedsExpectedExitText()
{
    return QStringLiteral("TUN 验收要求授权中有明确的预期出口 IP");
}

// The core's check refused the configuration; nothing was changed.
inline QString configRefusedText()
{
    return QStringLiteral("Xray 拒绝此连接配置，未更改网络");
}

// The core's listeners or TUN adapter did not come up in time.
inline QString listenersTimedOutText()
{
    return QStringLiteral("Xray 本机监听或 TUN 网卡启动超时");
}

// The core ended before its listeners came up.
inline QString networkUnstartedText()
{
    return QStringLiteral("Xray 未能启动本机网络");
}

// The core ended while the exit was being checked.
inline QString coreExitedDuringCheckText()
{
    return QStringLiteral("Xray 在验证过程中退出");
}

// TUN did not take both address families' routes.
inline QString tunRoutesNotTakenText()
{
    return QStringLiteral("TUN 未接管 IPv4 和 IPv6 路由，已停止连接");
}

// The exit check through the node failed.
inline QString exitUnverifiedText()
{
    return QStringLiteral("未能验证此节点的出口");
}

// A connected core ended and the connection's network was put back.
inline QString coreEndedRestoredText()
{
    return QStringLiteral("Xray 已停止，已恢复本次连接的网络设置");
}

// A connected core ended and the connection's network could not be put back.
inline QString coreEndedUnrestoredText()
{
    return QStringLiteral("Xray 已停止，网络恢复失败，请在本机检查系统代理或 TUN 网卡");
}

// An exit check asked for while nothing is connected.
inline QString nothingToVerifyText()
{
    return QStringLiteral("当前没有可验证的本机 VPN 连接");
}

// A core that was killed but not seen ending; it is kept so that a later
// stop tries again.
inline QString unconfirmedCoreStopText()
{
    return QStringLiteral("未能确认本次 Xray 进程已停止，请重试断开");
}

// The pinned core is not installed beside the client.
inline QString coreMissingText()
{
    return QStringLiteral("未安装固定版本的 Xray 核心，请查看安装说明");
}

// The core beside the client is not the pinned one.
inline QString coreDigestText()
{
    return QStringLiteral("Xray 核心校验失败，拒绝运行");
}

// The routing databases are missing or not the pinned ones.
inline QString routingDatabasesDigestText()
{
    return QStringLiteral("路由规则库缺失或校验失败，请完整解压或重新安装。");
}

// A TUN build made without the core's or Wintun's pinned digest.
inline QString tunDigestsMissingText()
{
    return QStringLiteral("TUN 构建缺少 Xray 或 Wintun 固定哈希");
}

// The pinned Wintun driver is not installed.
inline QString wintunMissingText()
{
    return QStringLiteral("未安装本版固定的 Wintun 驱动");
}

// The Wintun driver is not the pinned one.
inline QString wintunDigestText()
{
    return QStringLiteral("Wintun 驱动校验失败");
}

} // namespace tavrin
