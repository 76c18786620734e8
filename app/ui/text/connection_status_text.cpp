/*
 * Turns the state of a connection into the lines a status card shows. The headline is picked by
 * precedence, from reconnect through automatic run down to plain phase, while the latency and rate
 * lines fall back to a dash when there is no figure. The functions keep no state, so the same
 * input gives the same text.
 */
#include "connection_status_text.h"

#include "connection_texts.h"
#include "fixed_decimal.h"
#include "shared_texts.h"

#include <cmath>

namespace tavrin {

QString phaseStatusText(ConnectionPhase phase)
{
    switch (phase) {
    case ConnectionPhase::disconnected:
        return disconnectedText();
    case ConnectionPhase::authorizing:
        return authorizingText();
    case ConnectionPhase::preparing:
        return preparingCoreText();
    case ConnectionPhase::connecting:
        return establishingText();
    case ConnectionPhase::verifying:
        return verifyingExitText();
    case ConnectionPhase::connected:
        return connectedText();
    case ConnectionPhase::stopping:
        return stoppingText();
    case ConnectionPhase::failed:
        return connectionFailedText();
    }
    // The switch has no default, so a new phase needs its own case; running past the switch is
    // undefined behaviour.
    Q_UNREACHABLE();
}

QString connectionStatusText(const ConnectionStatus &status)
{
    if (status.reconnecting)
        return reconnectingText();
    if (!status.automatic)
        return phaseStatusText(status.phase);
    if (status.automaticTesting) {
        // Without this check the card would read "0/0" until the candidates are known.
        if (status.candidateCount > 0)
            return automaticTestingText(status.testedCount, status.candidateCount);
        return fetchingCandidatesText();
    }
    return automaticConnectingText(status.activeNodeName.isEmpty() ? automaticChoiceText() : status.activeNodeName);
}

QString liveLatencyText(std::optional<int> latencyMs)
{
    if (!latencyMs)
        return liveLatencyUnknownText();
    return liveLatencyMsText(*latencyMs);
}

QString liveRateText(std::optional<double> mbps)
{
    // Tested here although fixedDecimal handles it too, since its dash would otherwise get the
    // unit: "— Mbps".
    if (!mbps || !std::isfinite(*mbps))
        return QStringLiteral("—");
    return fixedDecimal(*mbps, 2) + QStringLiteral(" Mbps");
}

QString liveRatesText(std::optional<double> downloadMbps, std::optional<double> uploadMbps)
{
    // Each direction falls back alone: 12.5 down with no upload gives "↓ 12.50 Mbps · ↑ —".
    return QStringLiteral("↓ ") + liveRateText(downloadMbps) + QStringLiteral(" · ↑ ") + liveRateText(uploadMbps);
}

QString stopButtonText(bool connecting)
{
    return connecting ? cancelText() : disconnectText();
}

} // namespace tavrin
