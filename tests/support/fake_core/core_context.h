#pragma once

#include "core_script.h"
#include "socket_relay.h"

#include <QList>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace tavrin::test {

struct ProxyRequest;

// What every connection of one running stand-in core shares: its
// configuration and script, the traffic counters of the node outbound, and
// the relays that a scripted stall silences.
class CoreContext {
public:
    CoreContext(nlohmann::json configuration, CoreScript script);

    const nlohmann::json &configuration() const { return m_configuration; }
    const CoreScript &script() const { return m_script; }

    // The outbound object for a request arriving on `inboundTag`: routed by
    // the rules, except that a scripted "probeDirect" sends the exit probe's
    // node traffic direct. Null when the tag names no outbound.
    const nlohmann::json *outboundFor(const QString &inboundTag, const ProxyRequest &request) const;

    // Starts carrying a tunnel; traffic through the node is counted.
    void startRelay(SocketRelay *relay, const QByteArray &earlyClientBytes);
    // Silences every relay, current and future.
    void silenceRelays();
    // Counter for a relay through `outbound`, or none when it is not the node.
    SocketRelay::Observer counterFor(const nlohmann::json &outbound);

    qint64 uplinkBytes() const { return m_uplink; }
    qint64 downlinkBytes() const { return m_downlink; }

private:
    nlohmann::json m_configuration;
    CoreScript m_script;
    qint64 m_uplink = 0;
    qint64 m_downlink = 0;
    bool m_silent = false;
    QList<QPointer<SocketRelay>> m_relays;
};

} // namespace tavrin::test
