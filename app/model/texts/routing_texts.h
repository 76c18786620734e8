#pragma once

#include <QString>

namespace tavrin {

// The name of the domain list in a rejected entry's text.
inline QString domainListText()
{
    return QStringLiteral("域名");
}

// A list longer than the editor accepts.
inline QString routingListTooLongText(const QString &list)
{
    return list + QStringLiteral("列表内容过长");
}

// The first entry of a list that is no domain or address.
inline QString routingLineInvalidText(const QString &list, int line)
{
    return list + QStringLiteral("列表第 ") + QString::number(line) + QStringLiteral(" 行格式无效");
}

// A list with more entries than a policy holds.
inline QString routingListFullText(const QString &list)
{
    return list + QStringLiteral("最多可添加 1000 条");
}

// The preset that routes only the user's own lists, as the selector names it.
inline QString customOnlyPresetText()
{
    return QStringLiteral("仅自定义名单");
}

// The preset that sends mainland addresses direct.
inline QString bypassChinaPresetText()
{
    return QStringLiteral("绕过大陆");
}

// The preset that proxies only the listed destinations.
inline QString proxyListPresetText()
{
    return QStringLiteral("黑名单");
}

// The preset that proxies everything.
inline QString globalPresetText()
{
    return QStringLiteral("全局");
}

// The stored routing lists do not decode.
inline QString routingFileInvalidText()
{
    return QStringLiteral("本机分流规则文件格式无效");
}

// The stored routing lists are larger than any policy writes.
inline QString routingFileTooLargeText()
{
    return QStringLiteral("本机分流规则文件过大");
}

// The chosen routing preset could not be stored.
inline QString routingModeNotSavedText()
{
    return QStringLiteral("无法保存路由模式，请检查本机应用存储权限。");
}

} // namespace tavrin
