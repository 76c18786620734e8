#include "node_entry.h"

#include "json_readers.h"

namespace tavrin {

NodeEntry NodeEntry::fromJson(const nlohmann::ordered_json &object)
{
    using namespace json;
    const auto member = [&object](const char *key) -> const nlohmann::ordered_json & {
        return memberOrNull(object, key);
    };

    // Read in the order the members are listed so that, of several bad
    // members, the same one is always reported.
    NodeEntry node;
    node.id = requiredText(object, "id");
    node.name = requiredText(object, "name");
    node.country = optionalText(object, "country");
    node.continent = optionalText(object, "continent");
    node.regionKey = optionalText(object, "region_key");
    node.regionName = optionalText(object, "region_name");
    node.tier = optionalText(object, "tier");
    // Not kept, but a controller that sends something other than text here
    // speaks a format this client does not know.
    optionalText(object, "availability");
    node.reason = optionalText(object, "reason");
    node.authorization = textForm(member("authorization"));
    node.canConnect = isTrue(member("can_connect"));
    const auto &canTestDirect = member("can_test_direct");
    node.canTestDirect = canTestDirect.is_boolean() ? canTestDirect.get<bool>() : node.canConnect;
    node.lastChecked = optionalTime(member("last_checked"));
    node.latencyMs = numberOrNone(member("latency_ms"));
    node.providerCapacityBytes = optionalCountOrNone(object, "provider_capacity_bytes");
    node.providerRemainingBytes = optionalCountOrNone(object, "provider_remaining_bytes");
    node.providerResetAt = optionalTime(member("provider_reset_at"));
    node.providerObservedAt = optionalTime(member("provider_observed_at"));
    node.providerUsedBytes = countOrNone(member("provider_used_bytes"));
    node.providerUsageStatus = textForm(member("provider_usage_status"));
    node.providerCapacityUnit = textForm(member("provider_capacity_unit"));
    // "xray_observed_lifetime_bytes", "xray_usage_observed_at", "xray_usage_status",
    // "recent_active_window_seconds", "recent_active_accounts",
    // "recent_active_accounts_observed_at" and "server_traffic" are accepted in
    // any form and not kept.
    node.recentScoreActiveAccounts = countOrNone(member("recent_score_active_accounts"));
    node.recentScoreActiveAccountsObservedAt = optionalTime(member("recent_score_active_accounts_observed_at"));
    node.memoryUsagePercent = numberOrNone(member("memory_usage_percent"));
    node.memoryUsageObservedAt = optionalTime(member("memory_usage_observed_at"));
    node.serverMonthTraffic = ServerMonthTraffic::fromJson(member("server_month_traffic"));
    return node;
}

namespace {

constexpr qint64 toleratedAheadSeconds = 300;
constexpr qint64 maximumAgeMs = 86400 * 1000;

} // namespace

bool NodeEntry::providerFreshAt(const QDateTime &now) const
{
    if (!providerObservedAt || !providerObservedAt->isValid()
        || *providerObservedAt > now.addSecs(toleratedAheadSeconds) || providerObservedAt->msecsTo(now) > maximumAgeMs)
        return false;
    return !providerResetAt || *providerResetAt > now;
}

std::optional<QDateTime> NodeEntry::providerFreshnessTurnsAfter(const QDateTime &now) const
{
    if (!providerObservedAt || !providerObservedAt->isValid())
        return std::nullopt;
    // Observed too far ahead until then, stale from a millisecond past a day.
    QList<QDateTime> turns{providerObservedAt->addSecs(-toleratedAheadSeconds),
                           providerObservedAt->addMSecs(maximumAgeMs + 1)};
    if (providerResetAt)
        turns.append(*providerResetAt);
    std::optional<QDateTime> first;
    for (const QDateTime &turn : std::as_const(turns)) {
        if (turn > now && (!first || turn < *first))
            first = turn;
    }
    return first;
}

} // namespace tavrin
