#pragma once

#include <QString>

namespace tavrin {

// What the connect flow, its lease and its reconnects tell the user.

// This build offers no network mode of its own to connect with.
inline QString noNetworkCoreText()
{
    return QStringLiteral("当前安装包没有可用的本机网络核心");
}

// A connect while the stored routing lists cannot be read.
inline QString routingUnreadableConnectText()
{
    return QStringLiteral("本机分流规则无法读取，请在「设置 → 分流白名单」重新保存后连接。");
}

// An automatic connection found no node it could try.
inline QString noConnectableNodeText()
{
    return QStringLiteral("没有可连接的节点");
}

// An automatic connection that tried `attempts` nodes, before why the last
// one failed.
inline QString triedRoutesText(int attempts, const QString &reason)
{
    return QStringLiteral("已尝试 %1 条线路。").arg(attempts) + reason;
}

// The user declined the administrator prompt that TUN needs.
inline QString tunElevationCancelledText()
{
    return QStringLiteral("已取消管理员权限申请，TUN 未开启");
}

// The connection's grant ran out; it reconnects.
inline QString leaseEndedText()
{
    return QStringLiteral("连接授权到期");
}

// Two exit checks in a row failed on a connection; it reconnects.
inline QString exitCheckFailedTwiceText()
{
    return QStringLiteral("连续两次无法验证 VPN 出口");
}

// A reconnect could not fetch the catalog to look up its node.
inline QString originalNodeUnknownText()
{
    return QStringLiteral("暂时无法取得原节点状态");
}

// A reconnect's node is gone, refused, or out of the account's quota.
inline QString originalNodeGoneText()
{
    return QStringLiteral("原节点已不再可连接，请重新选择节点");
}

// A reconnect's node cannot be connected to for now; it tries later.
inline QString originalNodeUnavailableText()
{
    return QStringLiteral("原节点暂时不可连接");
}

// A reconnect attempt failed and the next one waits, with why.
inline QString reconnectFailedText(const QString &reason)
{
    return QStringLiteral("自动重连未成功。") + reason;
}

// At start-up, the proxy settings a run left switched on were put back.
inline QString leftoverProxyRestoredText()
{
    return QStringLiteral("已恢复上次异常退出前的系统代理设置");
}

} // namespace tavrin
