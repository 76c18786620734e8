#pragma once

#include <model/routing_policy.h>

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tavrin {

class ProxyProfile;

// The local inbounds of the core, all on 127.0.0.1. `port` is a listening
// port of 1-65535; anything else throws std::invalid_argument, because the
// core would either refuse the configuration or listen where nobody looks.
nlohmann::ordered_json localHttpInbound(int port);       // "local-http", HTTP proxy
nlohmann::ordered_json localSocksInbound(int port);      // "local-socks", SOCKS proxy
nlohmann::ordered_json exitProbeInbound(int port);       // "local-exit-probe", HTTP and SOCKS
nlohmann::ordered_json nodeMeasurementInbound(int port); // "node-measurement", HTTP and SOCKS

// The TUN inbound: the core creates a Wintun adapter called `name` that takes
// every IPv4 and IPv6 route, and sends its own traffic out through the
// physical interface `interfaceName` so that it does not loop back into the
// adapter.
nlohmann::ordered_json windowsTunInbound(const QString &name, const QString &interfaceName);

// What differs between a user connection and a node test. A user connection
// passes both; a node test passes neither.
struct XrayConfigOptions {
    // Which traffic goes through the node. Without one, everything from the
    // inbounds goes to the node (and only the exit probe listener, if present,
    // is fenced in).
    std::optional<RoutingPolicy> routingPolicy = std::nullopt;
    // Where the core serves its traffic counters (see core_metrics.h); without
    // it the core keeps no statistics. 1-65535, else std::invalid_argument.
    std::optional<int> localMetricsPort = std::nullopt;
};

// The whole configuration document for the core: the node of `profile` as
// outbound "proxy", bound to the physical interface `interfaceName`, behind
// the caller's `inbounds` (kept unchanged and in order). Members and their
// order are what the core driver writes, as compact JSON, to the core's
// standard input.
nlohmann::ordered_json xrayConfig(const ProxyProfile &profile, const std::vector<nlohmann::ordered_json> &inbounds,
                                  const QString &interfaceName, const XrayConfigOptions &options = {});

} // namespace tavrin
