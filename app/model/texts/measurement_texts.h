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

// The grant request of a node's test ran past its limit.
inline QString measurementGrantTimedOutText()
{
    return QStringLiteral("请求节点授权超时");
}

// A node's test in a quick run ran past its limit.
inline QString quickTestTimedOutText()
{
    return QStringLiteral("节点检测超时");
}

// A granted node's test, or the user's test of one node, ran past its whole
// limit.
inline QString nodeTestOverranText()
{
    return QStringLiteral("节点检测总超时");
}

// The user's test of several nodes ran past its whole limit.
inline QString batchTestOverranText()
{
    return QStringLiteral("批量检测总超时");
}

// The failure a user's test run ends with when it overran.
inline QString testRunTimedOutText()
{
    return QStringLiteral("检测已超时");
}

// A test that had to measure latency and measured none, without a reason of
// its own.
inline QString latencyUnmeasuredText()
{
    return QStringLiteral("Google 204 延迟检测未取得结果");
}

// A node's test failed before its grant arrived, with why.
inline QString measurementGrantFailedText(const QString &reason)
{
    return QStringLiteral("授权失败：") + reason;
}

// Stopping the automatic tests was not confirmed in time.
inline QString automaticTestsUnstoppedText()
{
    return QStringLiteral("无法确认测速已停止，请重试");
}

// Stopping the user's tests was not confirmed in time.
inline QString testStopUnconfirmedText()
{
    return QStringLiteral("未能确认检测进程已退出，请稍后再测");
}

// An automatic connection found no node to test.
inline QString noTestableNodeText()
{
    return QStringLiteral("当前没有可检测的节点");
}

// An automatic connection tested `tested` nodes and none passed.
inline QString noAutomaticCandidateText(qsizetype tested)
{
    return QStringLiteral("已检测 %1 台，没有可验证出口和延迟的候选节点。").arg(tested);
}

} // namespace tavrin
