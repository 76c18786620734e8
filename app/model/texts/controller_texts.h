#pragma once

#include <QString>

namespace tavrin {

// The session token is missing, expired, or refused by the controller.
inline QString sessionExpiredText()
{
    return QStringLiteral("会话已过期，请重新登录");
}

// The controller refused the user name or password at sign-in.
inline QString loginRefusedText()
{
    return QStringLiteral("登录失败，请检查账号和密码");
}

// A controller request ran past its limits.
inline QString controllerTimeoutText()
{
    return QStringLiteral("管理端请求超时，请稍后重试");
}

// The exchange with the controller broke off, or the client was closed
// while it ran.
inline QString brokenExchangeText()
{
    return QStringLiteral("管理端 HTTP 连接异常");
}

// No connection to the controller could be opened.
inline QString controllerUnreachableText()
{
    return QStringLiteral("连接不到管理服务器，请检查地址和网络");
}

// The controller's certificate or name did not verify.
inline QString controllerTlsText()
{
    return QStringLiteral("管理端 TLS 验证失败，请核对证书和域名");
}

// A controller answer that is no JSON object.
inline QString controllerAnswerInvalidText()
{
    return QStringLiteral("管理端返回的数据格式无效");
}

// A controller answer larger than the client reads.
inline QString controllerAnswerTooLargeText()
{
    return QStringLiteral("管理端响应超过允许大小");
}

// A sign-in answer whose session had already expired.
inline QString expiredSessionAnswerText()
{
    return QStringLiteral("管理端返回了已经过期的会话");
}

// An origin that is no bare root address, with the build's example.
inline QString controllerOriginText(const QString &example)
{
    return QStringLiteral("请输入管理端根地址，例如 ") + example;
}

// An origin that is not HTTPS.
inline QString controllerPlainOriginText()
{
    return QStringLiteral("管理端必须使用 HTTPS；明文只允许本机调试");
}

// Status 403 on a password change: the current password is wrong.
inline QString wrongCurrentPasswordText()
{
    return QStringLiteral("当前密码不正确");
}

// Status 403 anywhere else.
inline QString forbiddenText()
{
    return QStringLiteral("当前账号无此权限，或节点当前不可连接");
}

// Status 400 on a password change.
inline QString newPasswordRefusedText()
{
    return QStringLiteral("新密码不符合要求，或与当前密码相同");
}

// Status 404.
inline QString controllerNotFoundText()
{
    return QStringLiteral("管理端未提供该功能，或资源已不存在");
}

// Status 409 outside the grant requests.
inline QString controllerConflictText()
{
    return QStringLiteral("当前状态已变更，请刷新后重试");
}

// Status 429.
inline QString tooManyRequestsText()
{
    return QStringLiteral("操作太频繁，请稍后再试");
}

// Any other status the client has no words of its own for.
inline QString controllerStatusText(int status)
{
    return QStringLiteral("管理端请求失败（HTTP %1）").arg(status);
}

} // namespace tavrin
