#pragma once

#include <QString>

#include <optional>

namespace tavrin {

// What one isolated test of a node found, once its exit was proven. The
// latency and download probes never fail a test: their failures are kept
// here as texts, so a node whose exit is verified still has a result.
struct NodeMeasurement {
    int probeLatencyMs = 0;             // the 204 latency; 0 when none was measured
    std::optional<double> downloadMbps; // none without a download or when it failed
    std::optional<int> exitLatencyMs;   // the time of the exit check's request
    std::optional<QString> downloadError;
    std::optional<QString> latencyError;

    bool operator==(const NodeMeasurement &) const = default;
};

} // namespace tavrin
