#pragma once

#include <QString>

namespace tavrin {

// What the search for the adapter towards a node tells the user.

// A node endpoint that is a name rather than a signed numeric address.
inline QString numericEndpointOnlyText()
{
    return QStringLiteral("桌面直连当前仅支持已签名的数值 IP 端点");
}

// Windows has no route to the node's address.
inline QString noLocalRouteText()
{
    return QStringLiteral("Windows 没有到节点地址的本机路由，请检查当前网络");
}

// The route to the node goes through another VPN or proxy adapter.
inline QString notPhysicalRouteText()
{
    return QStringLiteral("无法确认节点走本机物理网络，未借用其他 VPN 或代理连接");
}

// The route query did not answer in time.
inline QString routeQueryTimedOutText()
{
    return QStringLiteral("Windows 网卡路由查询超时，请检查本机网络后重试");
}

// The route query's answer does not decode.
inline QString routeQueryInvalidText()
{
    return QStringLiteral("Windows 网卡路由返回无效，请检查本机网络后重试");
}

} // namespace tavrin
