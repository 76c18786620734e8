#pragma once

#include <QString>

namespace tavrin {

// A password change the controller answered without confirming it.
inline QString passwordUnconfirmedText()
{
    return QStringLiteral("管理端未确认密码已更新");
}

// A subscription link that is no usable HTTPS address.
inline QString invalidSubscriptionLinkText()
{
    return QStringLiteral("管理端返回了无效的订阅链接");
}

// The controller offers no sing-box subscription link.
inline QString missingSingBoxLinkText()
{
    return QStringLiteral("管理端当前未提供 sing-box 订阅链接");
}

// The sing-box link does not belong to the account's subscription.
inline QString mismatchedSingBoxLinkText()
{
    return QStringLiteral("管理端返回的 sing-box 订阅链接与账号订阅不一致");
}

// The account has used up this month's quota.
inline QString quotaUsedUpText()
{
    return QStringLiteral("本月账号额度已用完");
}

// A password change asked for while signed out or while the session is busy.
inline QString passwordChangeUnavailableText()
{
    return QStringLiteral("当前无法修改密码，请登录后重试");
}

} // namespace tavrin
