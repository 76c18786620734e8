#pragma once

#include <QString>

namespace tavrin {

// The button that turns down a dialog or a question.
inline QString cancelText()
{
    return QStringLiteral("取消");
}

// The tooltip of a live latency figure: how it is measured.
inline QString liveLatencyTooltipText()
{
    return QStringLiteral("经当前节点新建 HTTPS 连接并收到 Google 204 响应头的时间，包含建连和 TLS 握手");
}

} // namespace tavrin
