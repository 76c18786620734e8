/*
 * Words and colours one node card from the facts gathered about it. A waiting or running test
 * takes precedence over the last result, which is why the queued flag is checked before the
 * status. On the card the connection runs through, live figures replace the tested latency and
 * speed. The helpers at the top decide which result still counts, and the public functions turn it
 * into text with a tooltip.
 */
#include "node_card_text.h"

#include "catalog_texts.h"

#include <ui/text/connection_status_text.h>
#include <ui/text/connection_texts.h>
#include <ui/text/fixed_decimal.h>
#include <ui/text/shared_texts.h>
#include <ui/text/time_text.h>

#include <cmath>

namespace tavrin {

namespace {

QString queuedText(const NodeCardFacts &facts)
{
    if (!facts.measuring)
        return queuedForTestText();
    // A download rate exists only once the speed part of the test reports one, so its presence
    // tells the two stages apart.
    return facts.liveSpeedMbps ? measuringSpeedText() : testingText();
}

QString testedText(const NodeEntry &node, const NodeCardFacts &facts)
{
    switch (facts.status) {
    case DirectTestStatus::pending:
        return untestedText();
    case DirectTestStatus::passed:
        return testPassedText();
    case DirectTestStatus::failed:
        return facts.failureText ? testFailedBecauseText(*facts.failureText) : testFailedText();
    case DirectTestStatus::skipped:
        if (facts.provisionalCatalog)
            return awaitingCatalogSyncText();
        return node.authorization == u"denied" ? unauthorizedText() : untestableText();
    }
    Q_UNREACHABLE();
}

// The last test's result counts only for a node that is not being tested
// again and whose test passed.
const NodeMeasurement *shownMeasurement(const NodeCardFacts &facts)
{
    if (facts.queued || facts.status != DirectTestStatus::passed || !facts.measurement)
        return nullptr;
    // Points into facts, so it must not be kept longer than the facts themselves.
    return &*facts.measurement;
}

// The 204 sample's time, else the exit check's: both are HTTPS requests
// timed to the response head, as the tooltip says. A test of every node
// takes no 204 sample, and its card must still show the figure it has; a
// 204 probe that failed says so instead.
std::optional<int> shownLatencyMs(const NodeMeasurement &measurement)
{
    // A probe time not above zero counts as no sample. With none, an exit time of 180 is shown as
    // 180 unless latencyError is set, in which case there is no figure.
    if (measurement.probeLatencyMs > 0)
        return measurement.probeLatencyMs;
    if (measurement.latencyError || measurement.exitLatencyMs.value_or(0) < 1)
        return std::nullopt;
    return measurement.exitLatencyMs;
}

} // namespace

QString nodeStatusLine(const NodeEntry &node, const NodeCardFacts &facts)
{
    const QString text = facts.queued ? queuedText(facts) : testedText(node, facts);
    if (!facts.connectedHere)
        return text;
    // A pending or skipped status adds nothing useful to a working connection, so such a card says
    // only that it is connected.
    const bool worthSaying =
        facts.queued || facts.status == DirectTestStatus::failed || facts.status == DirectTestStatus::passed;
    return worthSaying ? connectedWithText(text) : connectedText();
}

CardTone nodeStatusTone(const NodeCardFacts &facts)
{
    // While queued, the old result gives no colour: a connected node under retest is accent, and
    // one that passed and is not queued is passed even when connected.
    if (!facts.queued && facts.status == DirectTestStatus::passed)
        return CardTone::passed;
    if (!facts.queued && facts.status == DirectTestStatus::failed)
        return CardTone::error;
    return facts.connectedHere ? CardTone::accent : CardTone::muted;
}

CardText nodeLatencyText(const NodeCardFacts &facts)
{
    if (facts.connectedHere) {
        const QString text =
            facts.connectedLatencyMs ? liveLatencyShortText(*facts.connectedLatencyMs) : liveLatencyUnknownText();
        return {text, liveLatencyTooltipText()};
    }
    const NodeMeasurement *measurement = shownMeasurement(facts);
    const std::optional<int> ms = measurement ? shownLatencyMs(*measurement) : std::nullopt;
    const QString text = ms ? QString::number(*ms) + QStringLiteral(" ms") : latencyUnknownText();
    // A node being retested has no measurement here, so the tooltip falls back to the general
    // explanation instead of the old error.
    const bool explained = measurement && measurement->latencyError;
    return {text, explained ? *measurement->latencyError : testedLatencyTooltipText()};
}

CardText nodeSpeedText(const NodeCardFacts &facts)
{
    if (facts.connectedHere)
        return {QStringLiteral("↓ ") + liveRateText(facts.connectedDownloadMbps), liveSpeedTooltipText()};
    const NodeMeasurement *measurement = shownMeasurement(facts);
    std::optional<double> mbps = measurement ? measurement->downloadMbps : std::nullopt;
    // During a retest shownMeasurement gives nothing, so the running rate is what fills the line.
    if (facts.measuring && facts.liveSpeedMbps)
        mbps = facts.liveSpeedMbps;
    // A rate that is infinite or not a number is shown as unknown.
    const QString text =
        mbps && std::isfinite(*mbps) ? fixedDecimal(*mbps, 1) + QStringLiteral(" Mbps") : speedUnknownText();
    const bool explained = measurement && measurement->downloadError;
    return {text, explained ? *measurement->downloadError : testedSpeedTooltipText()};
}

QStringList nodeCardTooltip(const NodeEntry &node, const NodeCardFacts &facts, const QTimeZone &zone)
{
    QStringList lines{node.name};
    // The failure, the node's own reason and the test time are independent, so a tooltip may hold
    // the name alone.
    if (facts.failureText)
        lines.append(*facts.failureText);
    if (!node.reason.isEmpty())
        lines.append(node.reason);
    if (facts.lastMeasurementAt)
        lines.append(lastTestedText(timeText(facts.lastMeasurementAt, zone)));
    return lines;
}

QString nodeTestTooltip(const NodeEntry &node)
{
    return testNodeTooltipText(node.name);
}

} // namespace tavrin
