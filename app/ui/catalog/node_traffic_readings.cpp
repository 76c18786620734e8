#include "node_traffic_readings.h"

#include "node_traffic_text.h"
#include <ui/text/fixed_decimal.h>
#include <ui/text/time_text.h>

namespace tavrin {

namespace {

bool binaryUnits(const NodeEntry &node)
{
    return node.providerCapacityUnit == u"binary";
}

} // namespace

std::optional<QString> previousProviderReading(const NodeEntry &node, const QDateTime &now, const QTimeZone &zone)
{
    if (!node.providerUsedBytes || !node.providerObservedAt)
        return std::nullopt;
    const QString &status = node.providerUsageStatus;
    if (status != u"stale" && status != u"reset_passed" && node.providerFreshAt(now))
        return std::nullopt;
    const bool binary = binaryUnits(node);
    const qint64 base = binary ? 1024 : 1000;
    const qint64 used = *node.providerUsedBytes;
    // Small readings in MB, so that a few megabytes do not read "<0.01 GB".
    const QString amount = used < base * base * base ? fixedDecimal(used, base * base, 2) + QStringLiteral(" MB")
                                                     : _nodeTrafficText(used, binary);
    return QStringLiteral("上次服务商面板已用 ") + amount + QStringLiteral(" · ")
        + timeText(node.providerObservedAt, zone);
}

std::optional<QString> measuredMonthText(const NodeEntry &node)
{
    if (!node.serverMonthTraffic)
        return std::nullopt;
    const ServerMonthTraffic &month = *node.serverMonthTraffic;
    const bool binary = binaryUnits(node);
    QString text = QStringLiteral("本月实测 ") + _nodeTrafficText(month.receivedBytes + month.sentBytes, binary)
        + QStringLiteral(" · 下行 ") + _nodeTrafficText(month.receivedBytes, binary) + QStringLiteral(" · 上行 ")
        + _nodeTrafficText(month.sentBytes, binary);
    if (month.stale)
        text += QStringLiteral(" · 上次采样");
    return text;
}

std::optional<QString> measuredMonthTooltip(const NodeEntry &node, const QTimeZone &zone)
{
    if (!node.serverMonthTraffic)
        return std::nullopt;
    return QStringLiteral("网卡采样 ") + timeText(node.serverMonthTraffic->observedAt, zone);
}

} // namespace tavrin
