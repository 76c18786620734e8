#pragma once

#include <QString>

namespace tavrin {

// These name what did not decode; they travel in a format failure's detail,
// the user sees the malformed-data text.

// A required member is missing or not text.
inline QString missingMemberText(const QString &key)
{
    return QStringLiteral("数据缺少有效字段：") + key;
}

// A member that is no number in range.
inline QString invalidNumberText(const QString &key)
{
    return QStringLiteral("数值不合法：") + key;
}

// A time without an explicit zone.
inline QString timeWithoutZoneText(const QString &key)
{
    return QStringLiteral("时间缺少明确时区：") + key;
}

// A time that does not parse.
inline QString invalidTimeText(const QString &key)
{
    return QStringLiteral("时间不合法：") + key;
}

// An answer without its list of items.
inline QString missingListText()
{
    return QStringLiteral("数据缺少列表");
}

// A value that should be a JSON object and is not.
inline QString notJsonObjectText()
{
    return QStringLiteral("数据不是 JSON 对象");
}

// Text that is no base64url.
inline QString invalidBase64Text()
{
    return QStringLiteral("无效的 Base64URL 内容");
}

} // namespace tavrin
