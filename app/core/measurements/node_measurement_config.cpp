/*
 * Builds the core configuration for one node test by taking the document from xrayConfig and
 * adding routing that passes the probe hosts and blocks the rest.
 */
#include "node_measurement_config.h"

#include <core/xray/core_adapter.h>
#include <core/xray/xray_config.h>

#include <model/proxy_profile.h>

#include <build_settings.h>

#include <string>

namespace tavrin {

using Json = nlohmann::ordered_json;

namespace {

std::string fullHost(const char *host)
{
    // Xray's "full:" prefix matches the exact host name only, so subdomains of a probe host stay
    // blocked.
    return std::string("full:") + host;
}

Json measurementRouting(bool includeDownload)
{
    Json domains = Json::array({fullHost(build::exitProbeHost), fullHost(build::latencyProbeHost)});
    if (includeDownload)
        domains.push_back(fullHost(build::downloadTestHost));

    Json probes = Json::object();
    probes["domain"] = std::move(domains);
    probes["network"] = "tcp";
    probes["port"] = "443";
    probes["outboundTag"] = proxyOutboundTag;

    Json rest = Json::object();
    rest["inboundTag"] = Json::array({nodeMeasurementInboundTag});
    rest["outboundTag"] = blockedOutboundTag;

    Json routing = Json::object();
    routing["domainStrategy"] = "AsIs";
    // Xray takes the first rule that matches. The second one matches everything from the listener,
    // so placed first it would block the probes too.
    routing["rules"] = Json::array({std::move(probes), std::move(rest)});
    return routing;
}

} // namespace

Json nodeMeasurementConfig(const ProxyProfile &profile, int port, const QString &interfaceName, bool includeDownload)
{
    const Json base = xrayConfig(profile, {nodeMeasurementInbound(port)}, interfaceName);
    // Routing goes where a user connection's document has it, before the
    // outbounds its rules name, so both documents read the same way.
    Json config = Json::object();
    // ordered_json keeps insertion order, which is what places the routing. It is added only on
    // meeting "outbounds", so a base without that key would end up with no routing.
    for (const auto &[key, value] : base.items()) {
        if (key == "outbounds")
            config["routing"] = measurementRouting(includeDownload);
        config[key] = value;
    }
    return config;
}

} // namespace tavrin
