#include "usage.h"

#include "json_readers.h"

namespace tavrin {

Usage Usage::fromJson(const nlohmann::ordered_json &object)
{
    using namespace json;
    // The totals and the per-node rows are not shown, but they are checked:
    // an answer whose parts do not decode is not trusted for the rest either.
    requiredCount(object, "total_up_bytes");
    requiredCount(object, "total_down_bytes");
    Usage usage;
    usage.quotaBytes = optionalCountOrNone(object, "quota_bytes");
    usage.usedBytes = requiredCount(object, "used_bytes");
    for (const auto &row : items(object)) {
        optionalText(row, "node_id");
        optionalText(row, "inbound_id");
        optionalText(row, "device_id");
        optionalCount(row, "up_bytes");
        optionalCount(row, "down_bytes");
    }
    return usage;
}

} // namespace tavrin
