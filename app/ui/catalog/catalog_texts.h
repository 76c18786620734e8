#pragma once

#include <QString>

namespace tavrin {

// The connection page's catalog: its heading, filters and buttons, and each
// node card's lines and tooltips.

// The catalog's heading.
inline QString catalogHeadingText()
{
    return QStringLiteral("节点");
}

// The search field's hint.
inline QString nodeSearchHintText()
{
    return QStringLiteral("搜索节点");
}

// The provider selector's first choice, which lists every provider.
inline QString allProvidersText()
{
    return QStringLiteral("全部提供方");
}

// The heading of the nodes in no known continent, and the provider of the
// nodes whose provider is not known.
inline QString otherGroupText()
{
    return QStringLiteral("其他");
}

// The heading of the nodes in Asia.
inline QString asiaText()
{
    return QStringLiteral("亚洲");
}

// The heading of the nodes in Europe.
inline QString europeText()
{
    return QStringLiteral("欧洲");
}

// The heading of the nodes in the Americas.
inline QString americasText()
{
    return QStringLiteral("美洲");
}

// The heading of the nodes in Africa.
inline QString africaText()
{
    return QStringLiteral("非洲");
}

// The heading of the nodes in Oceania.
inline QString oceaniaText()
{
    return QStringLiteral("大洋洲");
}

// The count in a continent's heading.
inline QString groupCountText(qsizetype nodes)
{
    return QStringLiteral("%1 台").arg(nodes);
}

// Under the heading while the catalog is the built-in one.
inline QString builtInCatalogCaptionText()
{
    return QStringLiteral("内置目录 · 连接需在线获取授权");
}

// Under the heading while the catalog comes from the local snapshot.
inline QString snapshotCatalogCaptionText()
{
    return QStringLiteral("本机缓存 · 连接前需同步");
}

// The favourites-only filter, and a card's star while the node is no favourite.
inline QString favoriteText()
{
    return QStringLiteral("收藏");
}

// A card's star while the node is a favourite.
inline QString unfavoriteText()
{
    return QStringLiteral("取消收藏");
}

// The filter chip of every listed node.
inline QString allChipText(int nodes)
{
    return QStringLiteral("全部 %1").arg(nodes);
}

// The filter chip of the nodes whose test passed.
inline QString passedChipText(int nodes)
{
    return QStringLiteral("检测通过 %1").arg(nodes);
}

// The filter chip of the nodes whose test failed.
inline QString failedChipText(int nodes)
{
    return QStringLiteral("检测失败 %1").arg(nodes);
}

// The filter chip of the nodes not yet tested.
inline QString untestedChipText(int nodes)
{
    return QStringLiteral("待检测 %1").arg(nodes);
}

// The filter chip of the nodes left out of testing, when there are some.
inline QString skippedChipText(int nodes)
{
    return QStringLiteral("未参测 %1").arg(nodes);
}

// The test-all button while no user test runs.
inline QString testEveryNodeText()
{
    return QStringLiteral("全部测试");
}

// The test-all button's tooltip while no user test runs.
inline QString testAllTooltipText()
{
    return QStringLiteral("重新检测目录中的所有节点，核对授权及实际 HTTPS 出口");
}

// The test-all button during a user test of some nodes.
inline QString stopTestsText()
{
    return QStringLiteral("停止检测");
}

// The test-all button during a user test of the whole catalog.
inline QString stopTestsProgressText(int done, int total)
{
    return QStringLiteral("停止检测 · %1/%2").arg(done).arg(total);
}

// Instead of the sections when the filters leave no node.
inline QString noMatchingNodesText()
{
    return QStringLiteral("没有符合筛选条件的节点。");
}

// Instead of the sections before any catalog arrived.
inline QString noCatalogText()
{
    return QStringLiteral("尚未取得目录。请刷新或检查管理端连接。");
}

// The banner while the account's quota is used up.
inline QString quotaUsedUpText()
{
    return QStringLiteral("本月账号额度已用完，连接与订阅暂不可用。");
}

// The tooltip of a card's remaining plan traffic.
inline QString nodeQuotaTooltipText()
{
    return QStringLiteral("本期套餐剩余流量，由这台 VPS 的各端口共用");
}

// The card menu's entry that tests the node.
inline QString testNodeMenuText()
{
    return QStringLiteral("检测此节点");
}

// The test button's tooltip on the card of the node named.
inline QString testNodeTooltipText(const QString &node)
{
    return QStringLiteral("检测 %1 的延迟与速度（最多约 2 MiB）").arg(node);
}

// A card's status while the node waits in the test queue.
inline QString queuedForTestText()
{
    return QStringLiteral("等待检测");
}

// A card's status while the node's exit is tested.
inline QString testingText()
{
    return QStringLiteral("检测中");
}

// A card's status while the node's speed is tested.
inline QString measuringSpeedText()
{
    return QStringLiteral("测速中");
}

// A card's status before the node's first test.
inline QString untestedText()
{
    return QStringLiteral("尚未检测");
}

// A card's status after a passed test.
inline QString testPassedText()
{
    return QStringLiteral("检测通过");
}

// A card's status after a failed test that names no reason.
inline QString testFailedText()
{
    return QStringLiteral("检测失败");
}

// A card's status after a failed test, with its reason.
inline QString testFailedBecauseText(const QString &reason)
{
    return QStringLiteral("检测失败 · %1").arg(reason);
}

// A card's status while a built-in or cached catalog stands in.
inline QString awaitingCatalogSyncText()
{
    return QStringLiteral("等待目录同步");
}

// A card's status when the account may not use the node.
inline QString unauthorizedText()
{
    return QStringLiteral("未授权");
}

// A card's status when the node cannot be tested for another reason.
inline QString untestableText()
{
    return QStringLiteral("暂不可检测");
}

// The status of the card the connection runs through, before its test's.
inline QString connectedWithText(const QString &status)
{
    return QStringLiteral("已连接 · %1").arg(status);
}

// The live latency on the card the connection runs through.
inline QString liveLatencyShortText(int latencyMs)
{
    return QStringLiteral("实时 %1 ms").arg(latencyMs);
}

// A card's latency before a passed test measured it.
inline QString latencyUnknownText()
{
    return QStringLiteral("延迟 —");
}

// The tooltip of a card's tested latency: how it is measured.
inline QString testedLatencyTooltipText()
{
    return QStringLiteral("本机经此节点发起 HTTPS 请求至收到响应头的时间");
}

// The tooltip of the live speed on the card the connection runs through.
inline QString liveSpeedTooltipText()
{
    return QStringLiteral("当前连接经节点传输的实际速率");
}

// A card's speed before a passed test measured it.
inline QString speedUnknownText()
{
    return QStringLiteral("速度 —");
}

// The tooltip of a card's tested speed: how it is measured.
inline QString testedSpeedTooltipText()
{
    return QStringLiteral("本机通过此节点下载 2 MiB 样本的速度");
}

// A card tooltip's line: when this computer last tested the node.
inline QString lastTestedText(const QString &time)
{
    return QStringLiteral("上次本机检测：%1").arg(time);
}

// A card's plan traffic whose balance is not verified.
inline QString planUnverifiedText(const QString &capacity)
{
    return QStringLiteral("套餐 %1 · 余量待核").arg(capacity);
}

// A card's verified remaining plan traffic.
inline QString remainingTrafficText(const QString &remaining)
{
    return QStringLiteral("剩余 %1").arg(remaining);
}

// A card's plan traffic when the node names no plan.
inline QString remainingUnverifiedText()
{
    return QStringLiteral("剩余流量待核");
}

// A usage row's plan before the period's bill is known.
inline QString awaitingBillText()
{
    return QStringLiteral("等待本期账单");
}

// A usage row's verified plan: remaining, then used of capacity.
inline QString planBalanceText(const QString &remaining, const QString &used, const QString &capacity)
{
    return QStringLiteral("剩 %1 · %2 / %3").arg(remaining, used, capacity);
}

// A usage row's provider reading that is no longer fresh, with its time.
inline QString previousProviderReadingText(const QString &used, const QString &time)
{
    return QStringLiteral("上次服务商面板已用 %1 · %2").arg(used, time);
}

// A usage row's traffic measured on the server's interface this month.
inline QString measuredTrafficText(const QString &total, const QString &received, const QString &sent)
{
    return QStringLiteral("本月实测 %1 · 下行 %2 · 上行 %3").arg(total, received, sent);
}

// After that traffic when the server's last sample is not fresh.
inline QString lastSampleText()
{
    return QStringLiteral("上次采样");
}

// The tooltip of that traffic: when the interface was sampled.
inline QString sampledAtText(const QString &time)
{
    return QStringLiteral("网卡采样 %1").arg(time);
}

} // namespace tavrin
