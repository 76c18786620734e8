#pragma once

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// Traffic of a node's server in the current month, as last observed.
struct ServerMonthTraffic {
    qint64 receivedBytes = 0;
    qint64 sentBytes = 0;
    QDateTime observedAt; // UTC
    bool stale = false;

    bool operator==(const ServerMonthTraffic &) const = default;

    // None when `value` is not an object or any of the byte counts or the
    // observation time is missing or invalid. Never fails: the figure is
    // informative and must not cost the user the whole catalog.
    static std::optional<ServerMonthTraffic> fromJson(const nlohmann::ordered_json &value);
};

} // namespace tavrin
