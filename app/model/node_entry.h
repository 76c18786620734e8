#pragma once

#include "server_month_traffic.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// One node of the catalog. A plain value: decoded from the controller, or
// built by the snapshot and the built-in catalog, which leave the fields they
// do not carry at their defaults (empty text, false, none). Hold it as const.
struct NodeEntry {
    QString id;
    QString name;
    QString country;   // ISO code such as "JP"
    QString continent; // "asia", "europe", "americas", "africa", ...
    QString regionKey;
    QString regionName;
    QString tier;
    QString reason;        // why the node cannot be used, shown to the user
    QString authorization; // "denied" marks a node this account may not use
    bool canConnect = false;
    bool canTestDirect = false;
    std::optional<QDateTime> lastChecked; // UTC
    std::optional<double> latencyMs;
    std::optional<qint64> providerCapacityBytes;
    std::optional<qint64> providerRemainingBytes;
    std::optional<QDateTime> providerResetAt;    // UTC
    std::optional<QDateTime> providerObservedAt; // UTC
    std::optional<qint64> providerUsedBytes;
    QString providerUsageStatus;
    QString providerCapacityUnit;
    std::optional<qint64> recentScoreActiveAccounts;
    std::optional<QDateTime> recentScoreActiveAccountsObservedAt; // UTC
    std::optional<double> memoryUsagePercent;
    std::optional<QDateTime> memoryUsageObservedAt; // UTC
    std::optional<ServerMonthTraffic> serverMonthTraffic;

    bool operator==(const NodeEntry &) const = default;

    // Whether the provider's traffic figures describe the current period at
    // `now`: observed within the last day (a clock up to 5 minutes ahead is
    // tolerated) and, with a reset time, before that reset came.
    bool providerFreshAt(const QDateTime &now) const;
    // The first moment after `now` at which providerFreshAt() may give
    // another answer; none when it never will.
    std::optional<QDateTime> providerFreshnessTurnsAfter(const QDateTime &now) const;

    // Throws FormatFailure.
    static NodeEntry fromJson(const nlohmann::ordered_json &object);
};

} // namespace tavrin
