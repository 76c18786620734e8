#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin::test {

// Whether the core accepts `configuration`: inbounds with a tag and protocol
// (and, except a TUN inbound, a listen address and port), outbounds of the
// three kinds the client writes, each with a tag, a node with its address,
// port and user id, and rules whose "outboundTag" names an outbound. A rule
// that uses a "geosite:" or "geoip:" category needs both databases in
// `assetDirectory`, as the real core loads them at start.
bool configurationAccepted(const nlohmann::json &configuration, const QString &assetDirectory);

// Whether an inbound asks for a TUN adapter, which this stand-in cannot make.
bool hasTunInbound(const nlohmann::json &configuration);

} // namespace tavrin::test
