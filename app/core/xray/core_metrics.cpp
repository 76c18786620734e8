/*
 * Builds the address and URL of the core's metrics listener and turns an answer body into two byte
 * counters. decodeCoreMetrics bounds size and depth first; coreTrafficCounters then walks the
 * parsed value through lookups that tolerate null, so an answer of the wrong shape ends as an
 * empty optional.
 */
#include "core_metrics.h"

#include "core_adapter.h"

#include <model/bounded_json.h>

#include <limits>

namespace tavrin {

using Json = nlohmann::json;

namespace {

// The member `key` of `value` when `value` is an object that has it; null
// otherwise. Never throws, whatever the answer looks like.
const Json *member(const Json *value, const char *key)
{
    if (value == nullptr || !value->is_object())
        return nullptr;
    const auto found = value->find(key);
    // The pointer refers into the caller's document, so it holds only while that document is alive
    // and unchanged.
    return found == value->end() ? nullptr : &*found;
}

std::optional<qint64> byteCount(const Json *value)
{
    if (value == nullptr)
        return std::nullopt;
    // nlohmann counts unsigned values as integers too, so this test comes first: 2^63 is refused
    // here, whereas read as int64_t it would turn negative.
    if (value->is_number_unsigned()) {
        const auto count = value->get<std::uint64_t>();
        if (count > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(count);
    }
    if (value->is_number_integer()) {
        const auto count = value->get<std::int64_t>();
        if (count < 0)
            return std::nullopt;
        return qint64(count);
    }
    return std::nullopt;
}

} // namespace

QString coreMetricsListen(int port)
{
    return QLatin1String(coreListenAddress) + u':' + QString::number(port);
}

QUrl coreMetricsUrl(int port)
{
    return QUrl(QStringLiteral("http://") + coreMetricsListen(port) + QLatin1String(coreMetricsPath));
}

std::optional<Json> decodeCoreMetrics(QByteArrayView body)
{
    if (body.size() > coreMetricsAnswerLimit)
        return std::nullopt;
    return json::parseBoundedUnordered(body);
}

std::optional<CoreTrafficCounters> coreTrafficCounters(const Json &answer)
{
    // A failed step hands null to the next, so a missing "stats" leaves both counts empty.
    const Json *proxy = member(member(member(&answer, "stats"), "outbound"), proxyOutboundTag);
    const std::optional<qint64> uplink = byteCount(member(proxy, "uplink"));
    const std::optional<qint64> downlink = byteCount(member(proxy, "downlink"));
    if (!uplink || !downlink)
        return std::nullopt;
    return CoreTrafficCounters{*uplink, *downlink};
}

} // namespace tavrin
