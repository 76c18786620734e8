#pragma once

#include <QString>

namespace tavrin {

// What a node test tells the user about itself.

// The test was stopped.
inline QString measurementCancelledText()
{
    return QStringLiteral("节点测试已取消");
}

// The test's HTTPS request through the node ran out of time.
inline QString measurementTimedOutText()
{
    return QStringLiteral("节点 HTTPS 测试超时");
}

// The test failed for a reason it cannot name.
inline QString measurementUnfinishedText()
{
    return QStringLiteral("节点测试未完成，请检查本机网络和节点状态");
}

// The test's core instance ended early.
inline QString measurementCoreExitedText()
{
    return QStringLiteral("测速核心已退出");
}

// The test's grant expired before it was done.
inline QString measurementGrantExpiredText()
{
    return QStringLiteral("节点测试授权已过期");
}

// The TUN connection changed the route under the test.
inline QString measurementRouteChangedText()
{
    return QStringLiteral("本机 TUN 已切换，请重新检测此节点");
}

// The test core's configuration check ran out of time.
inline QString measurementCheckTimedOutText()
{
    return QStringLiteral("测速核心验证超时");
}

// No isolated core instance could be started for the test.
inline QString measurementCoreUnstartedText()
{
    return QStringLiteral("无法启动隔离节点测速核心");
}

// A test of the node is already running.
inline QString measurementRunningText()
{
    return QStringLiteral("已有节点测试正在进行");
}

// The node's grant names no exit the test could check.
inline QString measurementNoExpectedExitText()
{
    return QStringLiteral("节点授权缺少可验证的预期出口");
}

// A latency sample ran out of time.
inline QString latencyTimedOutText()
{
    return QStringLiteral("Google 204 延迟测试超时");
}

// A latency sample could not connect.
inline QString latencyUnreachableText()
{
    return QStringLiteral("Google 204 延迟测试连接失败");
}

// The latency endpoint answered with a status other than 204.
inline QString latencyStatusText()
{
    return QStringLiteral("Google 204 延迟测试返回异常");
}

// The latency endpoint answered with a body.
inline QString latencyAnswerText()
{
    return QStringLiteral("Google 204 延迟测试响应异常");
}

// No latency attempt gave a result.
inline QString latencyNoResultText()
{
    return QStringLiteral("Google 204 延迟测试未返回有效结果");
}

// The download sample ran out of time.
inline QString downloadTimedOutText()
{
    return QStringLiteral("节点下载测速超时");
}

// The download answer broke off malformed.
inline QString downloadIncompleteAnswerText()
{
    return QStringLiteral("测速服务未返回完整下载结果");
}

// The connection to the download service broke.
inline QString downloadConnectionBrokenText()
{
    return QStringLiteral("测速服务连接中断");
}

// The download endpoint answered with a status other than 200.
inline QString downloadStatusText()
{
    return QStringLiteral("节点下载测速返回异常");
}

// The download announced another length than asked for.
inline QString downloadLengthText()
{
    return QStringLiteral("节点下载测速响应长度异常");
}

// The download sent more than asked for.
inline QString downloadOverLimitText()
{
    return QStringLiteral("节点下载测速超过流量上限");
}

// The download ended before all the bytes asked for.
inline QString downloadShortText()
{
    return QStringLiteral("节点下载测速数据不完整");
}

} // namespace tavrin
