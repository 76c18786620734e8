/*
 * Assembles the core's configuration as an ordered JSON document: small builders make the inbounds
 * and outbounds, and xrayConfig joins them with logging, optional statistics and routing. The
 * caller builds the inbounds first and passes them in; their tags then help decide which routing
 * section is written. Tags tie the sections together, because the rules name the same constants
 * that the builders write. Nothing is kept between calls.
 */
#include "xray_config.h"

#include "core_adapter.h"
#include "core_metrics.h"
#include "xray_routing.h"
#include <model/proxy_profile.h>
#include <model/texts/product_texts.h>

#include <stdexcept>
#include <string>

namespace tavrin {

using Json = nlohmann::ordered_json;

namespace {

// Returns the port so that the check can sit inside the expression that uses it: 1 and 65535 pass,
// 0 and 65536 throw. The TUN inbound writes its port 0 without coming through here.
int checkedPort(int port)
{
    if (port < 1 || port > 65535)
        throw std::invalid_argument("core configuration: port " + std::to_string(port) + " is not a listening port");
    return port;
}

Json loopbackInbound(const char *tag, int port, const char *protocol)
{
    Json inbound = Json::object();
    inbound["tag"] = tag;
    inbound["listen"] = coreListenAddress;
    inbound["port"] = checkedPort(port);
    inbound["protocol"] = protocol;
    return inbound;
}

// Inbounds are the caller's, so nothing is assumed of their shape: an entry
// that is not an object simply has no tag.
bool hasInbound(const std::vector<Json> &inbounds, const char *tag, const char *protocol = nullptr)
{
    for (const Json &inbound : inbounds) {
        if (!inbound.is_object())
            continue;
        const auto foundTag = inbound.find("tag");
        // A tag that is not a string compares unequal and is passed over like any other tag.
        if (foundTag == inbound.end() || *foundTag != tag)
            continue;
        if (protocol == nullptr)
            return true;
        // The right tag with another protocol does not end the search, since a later entry may
        // still match both.
        const auto foundProtocol = inbound.find("protocol");
        if (foundProtocol != inbound.end() && *foundProtocol == protocol)
            return true;
    }
    return false;
}

Json rawHeader(const QString &headerType)
{
    Json header = Json::object();
    header["type"] = headerType.toStdString();
    // Another header type, such as "none", goes out as the type alone, without a request template.
    if (headerType == QLatin1String("http")) {
        Json request = Json::object();
        request["version"] = "1.1";
        request["method"] = "GET";
        request["path"] = Json::array({"/"});
        request["headers"] = Json::object({{"Host", Json::array({""})}});
        header["request"] = std::move(request);
    }
    return header;
}

Json realitySettings(const ProxyProfile &profile)
{
    Json reality = Json::object();
    reality["fingerprint"] = profile.fingerprint().toStdString();
    reality["serverName"] = profile.serverName().toStdString();
    reality["password"] = profile.publicKey().toStdString();
    reality["shortId"] = profile.shortId().toStdString();
    // Without a value the member is left out altogether rather than written empty.
    if (!profile.mldsaVerify().isEmpty())
        reality["mldsa65Verify"] = profile.mldsaVerify().toStdString();
    return reality;
}

// The node. Bound to the physical interface so that its own connection never
// runs into the client's TUN adapter or another VPN's routes.
Json proxyOutbound(const ProxyProfile &profile, const QString &interfaceName)
{
    // Built from the inside out: the user goes into the server and the server into "vnext". Each
    // part is moved into the next, so it must be complete before that line and not be used after
    // it.
    Json user = Json::object();
    user["id"] = profile.uuid().toStdString();
    user["encryption"] = "none";
    user["flow"] = profile.flow().toStdString();

    Json server = Json::object();
    server["address"] = profile.host().toStdString();
    server["port"] = profile.port();
    server["users"] = Json::array({std::move(user)});

    Json settings = Json::object();
    settings["vnext"] = Json::array({std::move(server)});

    Json stream = Json::object();
    stream["network"] = "raw";
    stream["security"] = "reality";
    stream["sockopt"] = Json::object({{"interface", interfaceName.toStdString()}});
    stream["rawSettings"] = Json::object({{"header", rawHeader(profile.headerType())}});
    stream["realitySettings"] = realitySettings(profile);

    Json outbound = Json::object();
    // The routing rules and the lookup in coreTrafficCounters use this same constant. If the tag
    // differed here, rules would point at no outbound and the counters would come back empty.
    outbound["tag"] = proxyOutboundTag;
    outbound["protocol"] = "vless";
    outbound["settings"] = std::move(settings);
    outbound["streamSettings"] = std::move(stream);
    return outbound;
}

Json taggedOutbound(const char *tag, const char *protocol)
{
    Json outbound = Json::object();
    outbound["tag"] = tag;
    outbound["protocol"] = protocol;
    return outbound;
}

// The core sends traffic that no rule claims to the first outbound: direct
// for the list-based presets, the node for the others and for node tests.
Json outbounds(Json proxy, const std::optional<RoutingPolicy> &policy)
{
    Json direct = taggedOutbound(directOutboundTag, "freedom");
    Json blocked = taggedOutbound(blockedOutboundTag, "blackhole");
    // Without a policy the only rules that can be written are exitProbeRules, which name the node
    // and the blocking outbound, so the direct one is not needed.
    if (!policy)
        return Json::array({std::move(proxy), std::move(blocked)});
    const RoutingPreset preset = policy->preset();
    // These are the same two presets as in listBased in xray_routing.cpp, whose rules send listed
    // traffic to the node. The two tests must agree: under `custom`, a host on no list matches no
    // rule and has to find the direct outbound first.
    if (preset == RoutingPreset::custom || preset == RoutingPreset::proxyList)
        return Json::array({std::move(direct), std::move(proxy), std::move(blocked)});
    return Json::array({std::move(proxy), std::move(direct), std::move(blocked)});
}

} // namespace

Json localHttpInbound(int port)
{
    return loopbackInbound(localHttpInboundTag, port, "http");
}

Json localSocksInbound(int port)
{
    return loopbackInbound(localSocksInboundTag, port, "socks");
}

// xrayConfig looks for this inbound's tag to decide whether a node test needs the fencing rules.
Json exitProbeInbound(int port)
{
    return loopbackInbound(exitProbeInboundTag, port, "mixed");
}

// No routing rule names this tag, so in a node test its traffic falls through to the first
// outbound, the node.
Json nodeMeasurementInbound(int port)
{
    return loopbackInbound(nodeMeasurementInboundTag, port, "mixed");
}

Json windowsTunInbound(const QString &name, const QString &interfaceName)
{
    // Sniffing recovers the host names of TUN traffic, which arrives by
    // address, so that the domain rules apply to it too; routeOnly keeps the
    // connection going to the address the application chose.
    Json sniffing = Json::object();
    sniffing["enabled"] = true;
    sniffing["destOverride"] = Json::array({"http", "tls", "quic"});
    sniffing["routeOnly"] = true;

    Json settings = Json::object();
    settings["name"] = name.toStdString();
    settings["desc"] = productNameText().toStdString();
    settings["mtu"] = 1500;
    settings["gateway"] = Json::array({"172.28.241.1/30", "fd00:28:241::1/64"});
    settings["dns"] = Json::array({"1.1.1.1", "8.8.8.8"});
    // Both address families are listed; with one missing, its traffic would keep to the system's
    // other routes and pass the adapter by.
    settings["autoSystemRoutingTable"] = Json::array({"0.0.0.0/0", "::/0"});
    // xrayConfig takes its own interface name for the node's outbound, so a caller has to give
    // both functions the same physical interface.
    settings["autoOutboundsInterface"] = interfaceName.toStdString();

    Json inbound = Json::object();
    inbound["tag"] = tunInboundTag;
    inbound["port"] = 0;
    inbound["protocol"] = "tun";
    inbound["sniffing"] = std::move(sniffing);
    inbound["settings"] = std::move(settings);
    return inbound;
}

Json xrayConfig(const ProxyProfile &profile, const std::vector<Json> &inbounds, const QString &interfaceName,
                const XrayConfigOptions &options)
{
    Json config = Json::object();
    // Turning the access log off keeps the destinations of connections out of the core's log;
    // warnings and errors still appear.
    config["log"] = Json::object({{"loglevel", "warning"}, {"access", "none"}});
    // The three members work together: "metrics" opens the listener, "stats" turns counting on,
    // and "policy" selects the outbound byte counts that coreTrafficCounters reads.
    if (options.localMetricsPort) {
        config["metrics"] =
            Json::object({{"listen", coreMetricsListen(checkedPort(*options.localMetricsPort)).toStdString()}});
        config["stats"] = Json::object();
        config["policy"] =
            Json::object({{"system", Json::object({{"statsOutboundUplink", true}, {"statsOutboundDownlink", true}})}});
    }
    // Parentheses matter here: with braces, nlohmann may wrap the list in a second array. No
    // inbounds give an empty array.
    config["inbounds"] = Json(inbounds);
    // With neither a policy nor an exit probe inbound, the document has no "routing" member and
    // all traffic goes to the first outbound.
    if (options.routingPolicy) {
        // Both tag and protocol must match, so an inbound that merely carries the TUN tag does not
        // bring in the adapter's rules. The fencing rules need no separate step, as _routing
        // starts with them.
        config["routing"] = _routing(*options.routingPolicy, hasInbound(inbounds, tunInboundTag, "tun"));
    } else if (hasInbound(inbounds, exitProbeInboundTag)) {
        // A node test that probes the exit still must not turn its probe
        // listener into an open door to the node.
        Json routing = Json::object();
        routing["domainStrategy"] = "AsIs";
        routing["rules"] = exitProbeRules();
        config["routing"] = std::move(routing);
    }
    config["outbounds"] = outbounds(proxyOutbound(profile, interfaceName), options.routingPolicy);
    return config;
}

} // namespace tavrin
