/*
 * Words two further traffic readings of a node: the provider's last used figure once it no longer
 * counts as current, and the month's measured traffic. Both take their unit base from the
 * provider's capacity unit, and a missing input yields no text instead of a zero.
 */
#include "node_traffic_readings.h"

#include "catalog_texts.h"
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
    // A status of stale or reset_passed shows the reading however recent it is; with another
    // status only its age decides.
    if (status != u"stale" && status != u"reset_passed" && node.providerFreshAt(now))
        return std::nullopt;
    const bool binary = binaryUnits(node);
    const qint64 base = binary ? 1024 : 1000;
    // In decimal units 5,000,000 bytes read "5.00 MB", while 1,000,000,000 and more go to
    // _nodeTrafficText.
    const qint64 used = *node.providerUsedBytes;
    // Small readings in MB, so that a few megabytes do not read "<0.01 GB".
    const QString amount = used < base * base * base ? fixedDecimal(used, base * base, 2) + QStringLiteral(" MB")
                                                     : _nodeTrafficText(used, binary);
    return previousProviderReadingText(amount, timeText(node.providerObservedAt, zone));
}

std::optional<QString> measuredMonthText(const NodeEntry &node)
{
    if (!node.serverMonthTraffic)
        return std::nullopt;
    const ServerMonthTraffic &month = *node.serverMonthTraffic;
    const bool binary = binaryUnits(node);
    // The total is formatted from the raw byte sum, so it can differ in the last digit from the
    // sum of the two printed parts.
    QString text =
        measuredTrafficText(_nodeTrafficText(month.receivedBytes + month.sentBytes, binary),
                            _nodeTrafficText(month.receivedBytes, binary), _nodeTrafficText(month.sentBytes, binary));
    if (month.stale)
        text += QStringLiteral(" · ") + lastSampleText();
    return text;
}

std::optional<QString> measuredMonthTooltip(const NodeEntry &node, const QTimeZone &zone)
{
    if (!node.serverMonthTraffic)
        return std::nullopt;
    return sampledAtText(timeText(node.serverMonthTraffic->observedAt, zone));
}

} // namespace tavrin
