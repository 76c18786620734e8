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

} // namespace tavrin
