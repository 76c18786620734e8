#pragma once

#include <QString>

namespace tavrin {

// Why a node of the built-in catalog cannot be connected to before signing in.
inline QString builtInNodeReasonText()
{
    return QStringLiteral("内置目录，连接需要在线获取账号授权");
}

// Why a node of the saved catalog waits for the next refresh.
inline QString snapshotNodeReasonText()
{
    return QStringLiteral("目录待同步，连接前需要获取最新授权");
}

// The catalog did not arrive within its limit.
inline QString catalogSyncTimedOutText()
{
    return QStringLiteral("节点目录同步超时，请稍后重试");
}

// The usage did not arrive within its limit.
inline QString usageSyncTimedOutText()
{
    return QStringLiteral("用量同步超时，请稍后重试");
}

// A refresh whose catalog and usage failed alike, with why.
inline QString catalogAndUsageNotUpdatedText(const QString &reason)
{
    return QStringLiteral("节点目录和用量均未更新。") + reason;
}

// A refresh whose catalog failed, with why.
inline QString catalogNotUpdatedText(const QString &reason)
{
    return QStringLiteral("节点目录未更新。") + reason;
}

// A refresh whose usage failed, with why.
inline QString usageNotUpdatedText(const QString &reason)
{
    return QStringLiteral("用量未更新。") + reason;
}

} // namespace tavrin
