#include "automatic_ranking.h"

namespace tavrin {

QList<NodeRecommendationSample> automaticRankingSamples(const QList<NodeEntry> &nodes,
                                                        const OrderedMap<QString, MeasuredCandidate> &passed)
{
    QList<std::pair<NodeEntry, const NodeMeasurement *>> tested;
    bool allHaveProbeLatency = true;
    for (const NodeEntry &node : nodes) {
        if (const auto *found = passed.find(node.id)) {
            tested.append({node, &found->sample});
            allHaveProbeLatency = allHaveProbeLatency && found->sample.probeLatencyMs > 0;
        }
    }
    QList<NodeRecommendationSample> samples;
    samples.reserve(tested.size());
    for (const auto &[node, measured] : tested) {
        std::optional<double> latency;
        if (allHaveProbeLatency)
            latency = measured->probeLatencyMs;
        else if (measured->exitLatencyMs)
            latency = *measured->exitLatencyMs;
        samples.append({latency, node, false, measured->downloadMbps});
    }
    return samples;
}

} // namespace tavrin
