#pragma once

#include <QString>

namespace tavrin {

// These name why a remembered session is not used; they travel in a format
// failure's detail.

// A remembered session of another controller or device.
inline QString foreignSessionRecordText()
{
    return QStringLiteral("记录不属于当前管理端或设备");
}

// A remembered session that expired or is incomplete.
inline QString staleSessionRecordText()
{
    return QStringLiteral("记录已过期或无效");
}

// The session could not be protected before it is written.
inline QString sessionProtectionText()
{
    return QStringLiteral("登录记录保护失败");
}

// What signing in, restoring a login and signing out tell the user.

// The build's grant verification key is unusable, so no sign-in is tried.
inline QString invalidBuiltInKeyText()
{
    return QStringLiteral("内置配置签名公钥无效，请联系管理员");
}

// A sign-in asked for before the device identifier exists.
inline QString noDeviceIdText()
{
    return QStringLiteral("设备标识未建立，无法登录");
}

// The device identifier could not be set up at start-up.
inline QString deviceIdUnavailableText()
{
    return QStringLiteral("不能初始化本机设备标识，请检查应用存储权限");
}

// A sign-in to be remembered whose session could not be stored.
inline QString sessionNotSavedText()
{
    return QStringLiteral("本机无法保存登录状态，下次打开需重新登录。");
}

// A sign-in not to be remembered that could not delete an older remembered
// session.
inline QString oldSessionNotClearedText()
{
    return QStringLiteral("无法清除以前保存的登录状态，请检查本机应用存储权限。");
}

// The remembered session could not be deleted.
inline QString savedSessionNotClearedText()
{
    return QStringLiteral("无法清除本机保存的登录状态，请检查应用存储权限");
}

// A remembered login could not be restored at start-up.
inline QString loginNotRestoredText()
{
    return QStringLiteral("暂时无法恢复登录，请检查网络后重启应用，或重新登录。");
}

// A sign-out the controller did not confirm.
inline QString revocationUnconfirmedText()
{
    return QStringLiteral("服务端令牌撤销未确认");
}

} // namespace tavrin
