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

// What the TUN guard tells the user.

// An adapter name that is not one the client draws for itself.
inline QString tunNameInvalidText()
{
    return QStringLiteral("TUN 网卡名称无效");
}

// TUN needs administrator rights this process does not hold.
inline QString tunNeedsAdministratorText()
{
    return QStringLiteral("TUN 需要管理员权限，请再次点击 TUN 开关申请");
}

// Another tunnel adapter (or one the client left behind) is present.
inline QString tunnelInterfacePresentText()
{
    return QStringLiteral("检测到已存在的隧道接口，未启用 TUN");
}

// The user's system proxy or PAC address is in use.
inline QString tunSystemProxyInUseText()
{
    return QStringLiteral("Windows 系统代理或 PAC 正在启用，未开启 TUN");
}

// The physical adapter forwards packets or sends with the weak host model.
inline QString physicalAdapterUnsafeText()
{
    return QStringLiteral("实体网卡启用了弱主机发送或 IP 转发，未启用 TUN");
}

// The physical adapter's IP settings could not be read.
inline QString physicalAdapterUncheckedText()
{
    return QStringLiteral("无法核对实体网卡设置，未启用 TUN");
}

// The freshly drawn adapter name is already taken.
inline QString tunNameTakenText()
{
    return QStringLiteral("实验 TUN 网卡名称已存在，未启用 TUN");
}

// Neither the native read nor the script told the adapter's state.
inline QString tunStatusUnknownText()
{
    return QStringLiteral("无法检查本次 TUN 网卡状态");
}

// The client's adapter could not be taken down.
inline QString tunNotRestoredText()
{
    return QStringLiteral("未能关闭本次 TUN 网卡，请检查 Windows 网络恢复状态");
}

// TUN needs administrator rights, and this build cannot ask for them.
inline QString tunNeedsElevatedStartText()
{
    return QStringLiteral("TUN 需要以管理员权限启动客户端");
}

// A PowerShell adapter operation ran past its limit and was killed.
inline QString adapterOperationTimedOutText()
{
    return QStringLiteral("Windows 网卡操作超时，请重试");
}

// This build's host offers no way to start an elevated copy.
inline QString elevationEntryMissingText()
{
    return QStringLiteral("此安装包缺少管理员权限申请入口，请完整更新客户端");
}

// An elevated copy started earlier is still on its way.
inline QString elevationPendingText()
{
    return QStringLiteral("正在等待管理员客户端启动，请稍候");
}

// The elevated copy could not be started.
inline QString elevationFailedText()
{
    return QStringLiteral("Windows 无法启动管理员客户端，请检查系统权限后重试");
}

} // namespace tavrin
