#include "xray_routing.h"

#include "core_adapter.h"

#include <build_settings.h>

namespace tavrin {

using Json = nlohmann::ordered_json;

namespace {

// The Steam entries close both default lists.
constexpr qsizetype steamDomainCount = 8;
constexpr qsizetype steamRangeCount = 15;

Json texts(const QStringList &entries, const char *prefix = "")
{
    Json list = Json::array();
    for (const QString &entry : entries)
        list.push_back(prefix + entry.toStdString());
    return list;
}

Json rule(const char *key, Json list, const char *outboundTag)
{
    Json object = Json::object();
    object[key] = std::move(list);
    object["outboundTag"] = outboundTag;
    return object;
}

Json tunRule(const char *key, Json list)
{
    Json object = Json::object();
    object["inboundTag"] = Json::array({tunInboundTag});
    object[key] = std::move(list);
    object["outboundTag"] = proxyOutboundTag;
    return object;
}

// Private, loopback, link-local, multicast and reserved ranges: they are on
// this side of the node whatever the preset.
Json localRangesRule()
{
    return rule("ip",
                Json::array({"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
                             "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4", "240.0.0.0/4", "::/128", "::1/128",
                             "fc00::/7", "fe80::/10", "fec0::/10", "ff00::/8"}),
                directOutboundTag);
}

Json localNamesRule()
{
    return rule("domain", Json::array({"domain:localhost", "domain:local", "domain:lan", "domain:home.arpa"}),
                directOutboundTag);
}

bool listBased(RoutingPreset preset)
{
    return preset == RoutingPreset::custom || preset == RoutingPreset::proxyList;
}

} // namespace

Json exitProbeRules()
{
    Json allowed = Json::object();
    allowed["inboundTag"] = Json::array({exitProbeInboundTag});
    allowed["domain"] =
        Json::array({std::string("full:") + build::exitProbeHost, std::string("full:") + build::latencyProbeHost});
    allowed["port"] = "443";
    allowed["network"] = "tcp";
    allowed["outboundTag"] = proxyOutboundTag;

    Json rest = Json::object();
    rest["inboundTag"] = Json::array({exitProbeInboundTag});
    rest["outboundTag"] = blockedOutboundTag;
    return Json::array({std::move(allowed), std::move(rest)});
}

Json _routing(const RoutingPolicy &policy, bool tun)
{
    const RoutingPreset preset = policy.preset();
    Json rules = exitProbeRules();
    rules.push_back(localRangesRule());
    rules.push_back(localNamesRule());

    if (preset == RoutingPreset::bypassChina) {
        if (tun) {
            // Steam's own client ignores the system proxy, so only the TUN
            // adapter carries it; it is kept on the node before the mainland
            // rules below could send part of it direct.
            rules.push_back(tunRule("domain", texts(defaultRoutingDomains().last(steamDomainCount), "domain:")));
            rules.push_back(tunRule("ip", texts(defaultRoutingIps().last(steamRangeCount))));
        }
        rules.push_back(rule("domain", Json::array({std::string("full:") + build::directExceptionHost, "geosite:cn"}),
                             directOutboundTag));
        rules.push_back(rule("ip", Json::array({"geoip:cn"}), directOutboundTag));
    }

    if (listBased(preset)) {
        // `proxyList` always uses the built-in lists, whatever the user
        // entered for `custom`.
        const bool builtIn = preset == RoutingPreset::proxyList;
        Json domains = builtIn ? Json::array({"geosite:gfw", "geosite:google"}) : Json::array();
        for (const Json &entry : texts(builtIn ? defaultRoutingDomains() : policy.domains(), "domain:"))
            domains.push_back(entry);
        if (!domains.empty())
            rules.push_back(rule("domain", std::move(domains), proxyOutboundTag));
        Json ranges = texts(builtIn ? defaultRoutingIps() : policy.ips());
        if (!ranges.empty())
            rules.push_back(rule("ip", std::move(ranges), proxyOutboundTag));
    }

    Json routing = Json::object();
    // Only the mainland bypass needs addresses for names: "geoip:cn" has to
    // catch mainland hosts that no domain category lists.
    routing["domainStrategy"] = preset == RoutingPreset::bypassChina ? "IPIfNonMatch" : "AsIs";
    routing["rules"] = std::move(rules);
    return routing;
}

} // namespace tavrin
