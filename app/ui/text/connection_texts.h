#pragma once

#include <QString>

namespace tavrin {

// What the status card says of the connection, and what the mode selector
// and the question before a connection say of the modes.

// No connection.
inline QString disconnectedText()
{
    return QStringLiteral("未连接");
}

// The connection waits for the controller's grant.
inline QString authorizingText()
{
    return QStringLiteral("正在请求连接授权");
}

// The connection prepares the core's files.
inline QString preparingCoreText()
{
    return QStringLiteral("正在准备本机核心");
}

// The core starts towards the node.
inline QString establishingText()
{
    return QStringLiteral("正在建立连接");
}

// The connection checks its exit before it counts.
inline QString verifyingExitText()
{
    return QStringLiteral("正在验证实际 HTTPS 出口");
}

// The connection is up; also on the card of the node it runs through.
inline QString connectedText()
{
    return QStringLiteral("已连接");
}

// The connection is being taken down.
inline QString stoppingText()
{
    return QStringLiteral("正在断开");
}

// The last connection failed.
inline QString connectionFailedText()
{
    return QStringLiteral("连接未通过");
}

// A reconnect owns the connection.
inline QString reconnectingText()
{
    return QStringLiteral("正在自动重连");
}

// The automatic connection tests its candidates.
inline QString automaticTestingText(int tested, int candidates)
{
    return QStringLiteral("正在检测 %1/%2").arg(tested).arg(candidates);
}

// The automatic connection waits for its candidates.
inline QString fetchingCandidatesText()
{
    return QStringLiteral("正在获取候选节点");
}

// The automatic connection connects, to the node named.
inline QString automaticConnectingText(const QString &node)
{
    return QStringLiteral("正在连接 · %1").arg(node);
}

// The node of an automatic connection before one is chosen.
inline QString automaticChoiceText()
{
    return QStringLiteral("自动选择");
}

// The status card's stop button once connected.
inline QString disconnectText()
{
    return QStringLiteral("断开");
}

// The mode selector's local proxy mode.
inline QString localProxyModeText()
{
    return QStringLiteral("不改变系统代理");
}

// The mode selector's system proxy mode.
inline QString systemProxyModeText()
{
    return QStringLiteral("自动配置系统代理");
}

// The mode selector's PAC mode.
inline QString pacModeText()
{
    return QStringLiteral("PAC 模式");
}

// The mode selector's TUN mode.
inline QString tunnelModeText()
{
    return QStringLiteral("系统 VPN");
}

// The question before a connection in a system proxy or PAC mode.
inline QString systemProxyQuestionText()
{
    return QStringLiteral("启用当前用户系统代理？");
}

// That question's explanation.
inline QString systemProxyQuestionDetailText()
{
    return QStringLiteral(
        "通过验证后，将改变本机用户的系统代理设置。遵循该设置的应用可能受影响；断开时恢复本 App 的更改。");
}

// The question before a connection in the TUN mode.
inline QString tunnelQuestionText()
{
    return QStringLiteral("连接 Windows TUN？");
}

// That question's explanation.
inline QString tunnelQuestionDetailText()
{
    return QStringLiteral("系统流量会按当前路由模式分流。远程会话、已运行的远控程序或其他隧道会阻止启动。");
}

// The button that answers that question yes.
inline QString tunnelQuestionAcceptText()
{
    return QStringLiteral("我在本机控制台，继续");
}

} // namespace tavrin
