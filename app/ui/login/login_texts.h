#pragma once

#include <QString>

namespace tavrin {

// The login screen's heading.
inline QString loginHeadingText()
{
    return QStringLiteral("登录管理端发放的账号");
}

// The account field's label.
inline QString accountLabelText()
{
    return QStringLiteral("账号");
}

// Under the account field after a submit without an account.
inline QString accountMissingText()
{
    return QStringLiteral("请输入账号");
}

// Under the password field after a submit without a password.
inline QString passwordMissingText()
{
    return QStringLiteral("请输入密码");
}

// The switch that keeps the session for the next start.
inline QString rememberLoginText()
{
    return QStringLiteral("记住登录");
}

// Under that switch: what it does.
inline QString rememberLoginHintText()
{
    return QStringLiteral("关闭再打开时继续登录此设备");
}

// The heading of the built-in nodes listed beside the form.
inline QString builtInCatalogTitleText()
{
    return QStringLiteral("内置节点目录");
}

// Under that heading: what the built-in nodes allow before signing in.
inline QString builtInCatalogHintText()
{
    return QStringLiteral("可离线查看，连接时需要登录并获取授权");
}

// The submit button while the client looks for a remembered session.
inline QString checkingLoginText()
{
    return QStringLiteral("正在检查登录状态");
}

// The submit button while signing in.
inline QString signingInText()
{
    return QStringLiteral("正在登录");
}

// The submit button, ready.
inline QString signInText()
{
    return QStringLiteral("登录");
}

} // namespace tavrin
