#pragma once

#include <QString>

namespace tavrin {

// The heading of the account's usage.
inline QString accountUsageHeadingText()
{
    return QStringLiteral("个人用量");
}

// The account's usage before the controller reported it.
inline QString noAccountUsageText()
{
    return QStringLiteral("尚未取得账号用量");
}

// The account's usage: used of the quota.
inline QString usedOfQuotaText(const QString &used, const QString &quota)
{
    return QStringLiteral("已用 %1 / %2").arg(used, quota);
}

// The quota in that line when the controller names none.
inline QString quotaUnknownText()
{
    return QStringLiteral("额度未知");
}

// The quota in that line for an account without a limit.
inline QString unlimitedText()
{
    return QStringLiteral("不限额");
}

// The heading of the nodes' usage.
inline QString nodeUsageHeadingText()
{
    return QStringLiteral("节点用量");
}

// Under that heading: the two figures are kept apart.
inline QString nodeUsageCaptionText()
{
    return QStringLiteral("本月网卡实测与服务商套餐分开统计");
}

// The nodes' verified remaining plan traffic, summed over the nodes counted.
inline QString verifiedRemainingText(const QString &remaining, qsizetype counted, qsizetype nodes)
{
    return QStringLiteral("已核实套餐剩余 %1 · %2/%3 台")
        .arg(remaining, QString::number(counted), QString::number(nodes));
}

// Instead of the node rows before any catalog arrived.
inline QString noNodeCatalogText()
{
    return QStringLiteral("尚未取得节点目录");
}

// The accessible name of a node row's usage bar.
inline QString nodeUsageBarText(const QString &node)
{
    return QStringLiteral("%1用量").arg(node);
}

} // namespace tavrin
