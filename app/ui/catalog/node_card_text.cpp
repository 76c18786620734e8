#include "node_card_text.h"

#include <ui/text/connection_status_text.h>
#include <ui/text/fixed_decimal.h>
#include <ui/text/shared_texts.h>
#include <ui/text/time_text.h>

#include <cmath>

namespace tavrin {

namespace {

QString queuedText(const NodeCardFacts &facts)
{
    if (!facts.measuring)
        return QStringLiteral("等待检测");
    return facts.liveSpeedMbps ? QStringLiteral("测速中") : QStringLiteral("检测中");
}

QString testedText(const NodeEntry &node, const NodeCardFacts &facts)
{
    switch (facts.status) {
    case DirectTestStatus::pending:
        return QStringLiteral("尚未检测");
    case DirectTestStatus::passed:
        return QStringLiteral("检测通过");
    case DirectTestStatus::failed:
        return facts.failureText ? QStringLiteral("检测失败 · ") + *facts.failureText : QStringLiteral("检测失败");
    case DirectTestStatus::skipped:
        if (facts.provisionalCatalog)
            return QStringLiteral("等待目录同步");
        return node.authorization == u"denied" ? QStringLiteral("未授权") : QStringLiteral("暂不可检测");
    }
    Q_UNREACHABLE();
}

// The last test's result counts only for a node that is not being tested
// again and whose test passed.
const NodeMeasurement *shownMeasurement(const NodeCardFacts &facts)
{
    if (facts.queued || facts.status != DirectTestStatus::passed || !facts.measurement)
        return nullptr;
    return &*facts.measurement;
}

} // namespace

QString nodeStatusLine(const NodeEntry &node, const NodeCardFacts &facts)
{
    const QString text = facts.queued ? queuedText(facts) : testedText(node, facts);
    if (!facts.connectedHere)
        return text;
    const bool worthSaying =
        facts.queued || facts.status == DirectTestStatus::failed || facts.status == DirectTestStatus::passed;
    return worthSaying ? QStringLiteral("已连接 · ") + text : QStringLiteral("已连接");
}

CardTone nodeStatusTone(const NodeCardFacts &facts)
{
    if (!facts.queued && facts.status == DirectTestStatus::passed)
        return CardTone::passed;
    if (!facts.queued && facts.status == DirectTestStatus::failed)
        return CardTone::error;
    return facts.connectedHere ? CardTone::accent : CardTone::muted;
}

CardText nodeLatencyText(const NodeCardFacts &facts)
{
    if (facts.connectedHere) {
        const QString text = facts.connectedLatencyMs
            ? QStringLiteral("实时 ") + QString::number(*facts.connectedLatencyMs) + QStringLiteral(" ms")
            : QStringLiteral("实时延迟 —");
        return {text, liveLatencyTooltipText()};
    }
    const NodeMeasurement *measurement = shownMeasurement(facts);
    const QString text = measurement && measurement->probeLatencyMs > 0
        ? QString::number(measurement->probeLatencyMs) + QStringLiteral(" ms")
        : QStringLiteral("延迟 —");
    const bool explained = measurement && measurement->latencyError;
    return {text,
            explained ? *measurement->latencyError : QStringLiteral("本机经此节点发起 HTTPS 请求至收到响应头的时间")};
}

CardText nodeSpeedText(const NodeCardFacts &facts)
{
    if (facts.connectedHere)
        return {QStringLiteral("↓ ") + liveRateText(facts.connectedDownloadMbps),
                QStringLiteral("当前连接经节点传输的实际速率")};
    const NodeMeasurement *measurement = shownMeasurement(facts);
    std::optional<double> mbps = measurement ? measurement->downloadMbps : std::nullopt;
    if (facts.measuring && facts.liveSpeedMbps)
        mbps = facts.liveSpeedMbps;
    const QString text =
        mbps && std::isfinite(*mbps) ? fixedDecimal(*mbps, 1) + QStringLiteral(" Mbps") : QStringLiteral("速度 —");
    const bool explained = measurement && measurement->downloadError;
    return {text, explained ? *measurement->downloadError : QStringLiteral("本机通过此节点下载 2 MiB 样本的速度")};
}

QStringList nodeCardTooltip(const NodeEntry &node, const NodeCardFacts &facts, const QTimeZone &zone)
{
    QStringList lines{node.name};
    if (facts.failureText)
        lines.append(*facts.failureText);
    if (!node.reason.isEmpty())
        lines.append(node.reason);
    if (facts.lastMeasurementAt)
        lines.append(QStringLiteral("上次本机检测：") + timeText(facts.lastMeasurementAt, zone));
    return lines;
}

QString nodeTestTooltip(const NodeEntry &node)
{
    return QStringLiteral("检测 ") + node.name + QStringLiteral(" 的延迟与速度（最多约 2 MiB）");
}

} // namespace tavrin
