/*
 * Reads a server's monthly traffic from JSON, answering none when a needed field is unusable.
 */
#include "server_month_traffic.h"

#include "json_readers.h"

namespace tavrin {

std::optional<ServerMonthTraffic> ServerMonthTraffic::fromJson(const nlohmann::ordered_json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto received = json::countOrNone(json::memberOrNull(value, "received_bytes"));
    const auto sent = json::countOrNone(json::memberOrNull(value, "sent_bytes"));
    const auto observedAt = json::optionalTime(json::memberOrNull(value, "observed_at"));
    if (!received || !sent || !observedAt)
        return std::nullopt;
    // "stale" is not among the fields tested above, so its absence does not discard the byte
    // counts.
    return ServerMonthTraffic{*received, *sent, *observedAt, json::isTrue(json::memberOrNull(value, "stale"))};
}

} // namespace tavrin
