#pragma once

#include <model/connection_mode.h>

#include <QString>

#include <optional>

namespace tavrin {

// The status text of a connection phase ("未连接", "正在建立连接", ...).
QString phaseStatusText(ConnectionPhase phase);

// Who drives the connection, as the status card tells it.
struct ConnectionStatus {
    ConnectionPhase phase = ConnectionPhase::disconnected;
    bool reconnecting = false;     // a reconnect owns the connection
    bool automatic = false;        // an automatic run owns the connection
    bool automaticTesting = false; // that run is still testing candidates
    int testedCount = 0;           // candidates the run has tested
    int candidateCount = 0;        // candidates the run tests; 0 before they are known
    QString activeNodeName;        // empty without an active node
};

// The status card's headline: a reconnect or an automatic run speaks for
// the connection while it owns it, else the phase does.
QString connectionStatusText(const ConnectionStatus &status);

// "实时延迟 85 ms" of the running connection, or "实时延迟 —" before a sample.
QString liveLatencyText(std::optional<int> latencyMs);

// A live rate, "12.34 Mbps", or "—" when unknown.
QString liveRateText(std::optional<double> mbps);

// "↓ download · ↑ upload" of the running connection.
QString liveRatesText(std::optional<double> downloadMbps, std::optional<double> uploadMbps);

// The card's stop button while something runs: "取消" while connecting,
// "断开" once connected.
QString stopButtonText(bool connecting);

} // namespace tavrin
