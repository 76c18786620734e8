/*
 * Works out the account's usage line and bar and the nodes' remaining total from the values passed
 * in, keeping no state between calls. An unknown quota and a quota of 0 get different texts, yet
 * neither gets a bar.
 */
#include "usage_summary.h"

#include "usage_bar.h"
#include "usage_texts.h"
#include <ui/catalog/node_traffic_text.h>
#include <ui/catalog/provider_figures.h>
#include <ui/text/byte_text.h>

namespace tavrin {

QString accountUsageText(const std::optional<Usage> &usage)
{
    if (!usage)
        return noAccountUsageText();
    QString quota;
    if (!usage->quotaBytes)
        quota = quotaUnknownText();
    else if (*usage->quotaBytes == 0)
        quota = unlimitedText();
    else
        quota = byteText(*usage->quotaBytes);
    return usedOfQuotaText(byteText(usage->usedBytes), quota);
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
        // A node skipped here still counts in the total: remainders of 10, 20 and none give a sum
        // of 30 and the count 2/3.
        if (!figures.remaining)
            continue;
        sum += *figures.remaining;
        ++counted;
        allBinary = allBinary && figures.binary;
    }
    // Tests the count, not the sum, so nodes that have all run down to 0 still get a summary.
    if (counted == 0)
        return std::nullopt;
    return verifiedRemainingText(_nodeTrafficText(sum, allBinary), counted, nodes.size());
}

} // namespace tavrin
