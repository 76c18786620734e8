#include "usage_summary.h"

#include "usage_bar.h"
#include <ui/catalog/node_traffic_text.h>
#include <ui/catalog/provider_figures.h>
#include <ui/text/byte_text.h>

namespace tavrin {

QString accountUsageText(const std::optional<Usage> &usage)
{
    if (!usage)
        return QStringLiteral("尚未取得账号用量");
    QString quota;
    if (!usage->quotaBytes)
        quota = QStringLiteral("额度未知");
    else if (*usage->quotaBytes == 0)
        quota = QStringLiteral("不限额");
    else
        quota = byteText(*usage->quotaBytes);
    return QStringLiteral("已用 ") + byteText(usage->usedBytes) + QStringLiteral(" / ") + quota;
}

std::optional<double> accountUsageBar(const std::optional<Usage> &usage)
{
    if (!usage || !usage->quotaBytes || *usage->quotaBytes <= 0)
        return std::nullopt;
    return usageBarFraction(usage->usedBytes, *usage->quotaBytes);
}

std::optional<QString> verifiedRemainingSummary(const QList<NodeEntry> &nodes, const QDateTime &now)
{
    qint64 sum = 0;
    qsizetype counted = 0;
    bool allBinary = true;
    for (const NodeEntry &node : nodes) {
        const auto figures = ProviderFigures::of(node, now);
        if (!figures.remaining)
            continue;
        sum += *figures.remaining;
        ++counted;
        allBinary = allBinary && figures.binary;
    }
    if (counted == 0)
        return std::nullopt;
    return QStringLiteral("已核实套餐剩余 ") + _nodeTrafficText(sum, allBinary) + QStringLiteral(" · ")
        + QString::number(counted) + u'/' + QString::number(nodes.size()) + QStringLiteral(" 台");
}

} // namespace tavrin
