#pragma once

#include <QString>

namespace tavrin {

// The button that turns down a dialog or a question.
inline QString cancelText()
{
    return QStringLiteral("取消");
}

// The connection page's name in the navigation, and the button that goes
// ahead after the question asked before a connection.
inline QString connectText()
{
    return QStringLiteral("连接");
}

// The tooltip of a live latency figure: how it is measured.
inline QString liveLatencyTooltipText()
{
    return QStringLiteral("经当前节点新建 HTTPS 连接并收到 Google 204 响应头的时间，包含建连和 TLS 握手");
}

// The running connection's latency before its first sample.
inline QString liveLatencyUnknownText()
{
    return QStringLiteral("实时延迟 —");
}

// The running connection's latency once sampled.
inline QString liveLatencyMsText(int latencyMs)
{
    return QStringLiteral("实时延迟 %1 ms").arg(latencyMs);
}

// A time that is missing or not valid.
inline QString unknownTimeText()
{
    return QStringLiteral("未知");
}

} // namespace tavrin
