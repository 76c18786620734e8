/*
 * Turns measurements of nodes into an ordered list for automatic connection. A usable sample earns
 * weighted points for latency, provider balance, memory and speed, less a penalty for active
 * accounts, and the list is sorted by the sum. Helpers screen out stale or impossible readings
 * before the arithmetic. The caller passes one `now`, so a whole ranking measures ages from the
 * same moment.
 */
#include "node_recommendation.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

constexpr auto healthFreshness = 120s;
// The four weights add up to 100, the top of the score range, so raising one means lowering
// another.
constexpr double latencyWeight = 40;
constexpr double latencyHalfValueMs = 160;
constexpr double balanceWeight = 30;
constexpr double memoryWeight = 20;
constexpr double speedWeight = 10;
constexpr double speedHalfValueMbps = 15;
constexpr double neutralShare = 0.5; // an unknown balance or memory counts as half
constexpr qint64 minimumPenalty = 8;
constexpr qint64 maximumPenalty = 20;
const QString preferredTier = QStringLiteral("primary");

// Infinity is refused as well as NaN: an infinite speed would give infinity over infinity in the
// score, and the resulting NaN would break the ordering the sort relies on.
std::optional<double> positive(std::optional<double> value)
{
    if (value && std::isfinite(*value) && *value > 0)
        return value;
    return std::nullopt;
}

std::optional<double> providerBalance(const NodeEntry &node, const QDateTime &now)
{
    if (!node.providerFreshAt(now) || !node.providerCapacityBytes || *node.providerCapacityBytes <= 0
        || !node.providerRemainingBytes)
        return std::nullopt;
    // A remainder above the capacity counts as a full share, a negative one as none.
    const double share = double(*node.providerRemainingBytes) / double(*node.providerCapacityBytes);
    return std::clamp(share, 0.0, 1.0);
}

std::optional<double> freshMemory(const NodeEntry &node, const QDateTime &now)
{
    const auto percent = node.memoryUsagePercent;
    if (!percent || !std::isfinite(*percent) || *percent < 0 || *percent > 100
        || !observationFresh(node.memoryUsageObservedAt, now, healthFreshness))
        return std::nullopt;
    return percent;
}

double activeAccountPenalty(const NodeEntry &node, const QDateTime &now)
{
    const qint64 accounts = node.recentScoreActiveAccounts.value_or(0);
    if (accounts <= 0 || !observationFresh(node.recentScoreActiveAccountsObservedAt, now, healthFreshness))
        return 0;
    // Doubling a huge count could overflow; anything past the cap costs the cap.
    const qint64 capped = std::min(accounts, maximumPenalty);
    // One account costs 8, two cost 10, and seven or more cost 20.
    return double(std::clamp(2 * capped + 6, minimumPenalty, maximumPenalty));
}

} // namespace

bool observationFresh(const std::optional<QDateTime> &observedAt, const QDateTime &now, std::chrono::seconds maxAge)
{
    if (!observedAt || !observedAt->isValid() || *observedAt > now)
        return false;
    // Compared in milliseconds, so with a limit of 120 s an age of 120.5 s is already stale.
    return observedAt->msecsTo(now) <= std::chrono::milliseconds(maxAge).count();
}

double scoreNodeRecommendation(const NodeRecommendationSample &sample, const QDateTime &now)
{
    const auto latency = positive(sample.latency);
    const auto speed = positive(sample.speed);
    const auto balance = providerBalance(sample.node, now);
    const auto memory = freshMemory(sample.node, now);

    // Points halve at 160 ms: 40 / (160 / 160 + 1) = 20, and 480 ms leaves 10. An unknown latency
    // earns nothing, while an unknown balance or memory earns half its weight.
    const double latencyPoints = latency ? latencyWeight / (*latency / latencyHalfValueMs + 1) : 0;
    const double balancePoints = balanceWeight * balance.value_or(neutralShare);
    const double memoryPoints = memoryWeight * (memory ? 1 - *memory / 100 : neutralShare);
    // Levels off towards 10: 15 Mbit/s gives 5 and 45 Mbit/s gives 7.5.
    const double speedPoints = speed ? speedWeight * *speed / (*speed + speedHalfValueMbps) : 0;
    const double score =
        latencyPoints + balancePoints + memoryPoints + speedPoints - activeAccountPenalty(sample.node, now);
    return std::clamp(score, 0.0, 100.0);
}

QList<NodeEntry> rankAutomaticNodes(const QList<NodeRecommendationSample> &samples, const QDateTime &now)
{
    struct Scored {
        double score;
        // Points into `samples`, which outlives the ranking, so sorting moves no whole nodes.
        const NodeEntry *node;
    };
    std::vector<Scored> ranked;
    ranked.reserve(samples.size());
    for (const auto &sample : samples) {
        if (!sample.node.canConnect && !sample.node.canTestDirect)
            continue;
        const double score = scoreNodeRecommendation(sample, now);
        if (!sample.recentFailure)
            ranked.push_back({score, &sample.node});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        const bool aPreferred = a.node->tier == preferredTier;
        const bool bPreferred = b.node->tier == preferredTier;
        if (aPreferred != bPreferred)
            return aPreferred;
        return a.node->id < b.node->id; // UTF-16 code units, as QString compares
    });
    QList<NodeEntry> nodes;
    nodes.reserve(qsizetype(ranked.size()));
    for (const auto &entry : ranked)
        nodes.append(*entry.node);
    return nodes;
}

} // namespace tavrin
