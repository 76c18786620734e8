/*
 * Resolves requests to outbound objects and keeps track of running relays, so that one stall can
 * reach them all. Byte counters are fed by observers given to the relays.
 */
#include "core_context.h"

#include "proxy_request_parsers.h"
#include "route_matcher.h"

namespace tavrin::test {

using Json = nlohmann::json;

CoreContext::CoreContext(Json configuration, CoreScript script)
    : m_configuration(std::move(configuration)), m_script(std::move(script))
{
}

// The result points into m_configuration, so it is valid only as long as this context.
const Json *CoreContext::outboundFor(const QString &inboundTag, const ProxyRequest &request) const
{
    QString tag = routeOutbound(m_configuration, RouteQuery{inboundTag, request.host, request.port}, m_script.hosts);
    if (m_script.run.probeDirect && inboundTag == QLatin1String("local-exit-probe") && tag == QLatin1String("proxy"))
        tag = QStringLiteral("direct");
    for (const Json &outbound : m_configuration["outbounds"]) {
        if (outbound["tag"] == tag.toStdString())
            return &outbound;
    }
    return nullptr;
}

void CoreContext::startRelay(SocketRelay *relay, const QByteArray &earlyClientBytes)
{
    // Relays deleted since the last call have become null pointers; dropping them keeps the list
    // from growing.
    m_relays.removeAll(nullptr);
    m_relays.append(relay);
    if (m_silent)
        relay->silence();
    relay->start(earlyClientBytes);
}

void CoreContext::silenceRelays()
{
    m_silent = true;
    for (const QPointer<SocketRelay> &relay : std::as_const(m_relays)) {
        if (relay)
            relay->silence();
    }
}

SocketRelay::Observer CoreContext::counterFor(const Json &outbound)
{
    if (outbound["tag"] != "proxy")
        return {};
    // The observer captures this context, which therefore has to outlive the relays using it.
    return [this](SocketRelay::Direction direction, qint64 bytes) {
        (direction == SocketRelay::Direction::toUpstream ? m_uplink : m_downlink) += bytes;
    };
}

} // namespace tavrin::test
