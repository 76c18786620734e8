#pragma once

#include <model/texts/network_texts.h>
#include <platform/elevation.h>
#include <ui/text/shared_texts.h>

#include <QString>
#include <QStringList>

namespace tavrin {

// The dashboard's pages, in the order of the navigation.
inline QStringList pageNamesText()
{
    return {connectText(), QStringLiteral("用量"), QStringLiteral("设置")};
}

// The refresh button's tooltip.
inline QString refreshTooltipText()
{
    return QStringLiteral("刷新目录和用量");
}

// The header's button that tests candidates and connects the best.
inline QString automaticConnectText()
{
    return QStringLiteral("自动连接");
}

// That button's tooltip: what the automatic connection costs.
inline QString automaticConnectTooltipText()
{
    return QStringLiteral(
        "同时检测候选节点的出口、延迟和下载速度。每台测速下载最多 512 KiB，全部检测结束后按结果选线。");
}

// Under the status card's figures while connected in the local proxy mode:
// where the user's programs find the proxies, as "127.0.0.1:port".
inline QString localProxyPortsText(const QString &httpAddress, const QString &socksAddress)
{
    return QStringLiteral("本机代理：HTTP ") + httpAddress + QStringLiteral(" · SOCKS ") + socksAddress;
}

// Below those ports.
inline QString localProxyHintText()
{
    return QStringLiteral("仅本机端口，浏览器需手动设置代理");
}

// The copy button's tooltip, before the address it copies.
inline QString copyLocalProxyText()
{
    return QStringLiteral("复制本机代理 ");
}

// The TUN switch's tooltip while TUN is on.
inline QString tunOnTooltipText()
{
    return QStringLiteral("关闭时断开 TUN");
}

// The TUN switch's tooltip while TUN is off: it promises a prompt only
// where the build has one that asks for the rights.
inline QString tunOffTooltipText(platform::ElevationPrompt prompt)
{
    switch (prompt) {
    case platform::ElevationPrompt::system:
        return QStringLiteral("点击启用 TUN，Windows 会在需要时请求管理员权限");
    case platform::ElevationPrompt::launcher:
        return QStringLiteral("点击启用 TUN，系统会在需要时请求管理员权限");
    case platform::ElevationPrompt::none:
        break;
    }
    return tunNeedsElevatedStartText();
}

// The mode selector while it shows no offered mode.
inline QString modeHintText()
{
    return QStringLiteral("代理模式");
}

// The routing selector's tooltip.
inline QString routingTooltipText()
{
    return QStringLiteral("路由模式 · 下次连接生效");
}

} // namespace tavrin
