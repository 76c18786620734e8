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

} // namespace tavrin
