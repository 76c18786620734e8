#pragma once

#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin::test {

// Host name -> "127.0.0.1:<port>": where the stand-in core and the fake nodes
// find the servers that play the Internet's hosts in a test.
using HostsMap = QMap<QString, QString>;

// One connection the stand-in core has to route.
struct RouteQuery {
    QString inboundTag;
    QString host; // a name, or an IPv4/IPv6 literal without brackets
    int port = 0;
};

// The outbound tag for `query` under the document's "routing" and
// "outbounds": rules in order, first match wins, no match takes the first
// outbound. "geosite:" and "geoip:" entries never match here (there are no
// databases); under "IPIfNonMatch" an unmatched name is resolved through
// `hosts` and tried again by address. Empty when there is no outbound.
QString routeOutbound(const nlohmann::json &configuration, const RouteQuery &query, const HostsMap &hosts);

} // namespace tavrin::test
