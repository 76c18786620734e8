#pragma once

// Internal to the configuration builder (xray_config.cpp).

#include <model/routing_policy.h>

#include <nlohmann/json.hpp>

namespace tavrin {

// The two rules that fence in the exit probe listener: it reaches the exit
// probe host and the latency probe host on TCP port 443, always through the
// node, and nothing else. Every routing section starts with them.
nlohmann::ordered_json exitProbeRules();

// The routing section for a user connection under `policy`. `tun` tells
// whether the inbounds include the TUN adapter, whose traffic needs rules of
// its own under `bypassChina`.
nlohmann::ordered_json _routing(const RoutingPolicy &policy, bool tun);

} // namespace tavrin
