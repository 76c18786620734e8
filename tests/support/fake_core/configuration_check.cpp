/*
 * Judges a parsed configuration in a fixed order: the inbound list, then the outbound list, then
 * the routing rules. Small predicates check one object and are applied to whole lists through
 * allOf. The order matters, because the rule check collects outbound tags without testing them
 * again and so relies on the outbound check having passed. Asset files are looked up on disk last,
 * and only matter when a rule uses a category.
 */
#include "configuration_check.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <string>

namespace tavrin::test {
namespace {

using Json = nlohmann::json;

// The order of the tests matters: operator[] on a const object must not be given a missing key, so
// contains comes first.
bool isText(const Json &object, const char *name)
{
    return object.is_object() && object.contains(name) && object[name].is_string();
}

// A port written as the string "443" fails, and so does the null that callers pass for a missing
// port.
bool isPort(const Json &value)
{
    return value.is_number_integer() && value.get<int>() >= 1 && value.get<int>() <= 65535;
}

bool inboundValid(const Json &inbound)
{
    if (!isText(inbound, "tag") || !isText(inbound, "protocol"))
        return false;
    // A TUN inbound passes with just a settings object, so a caller that cannot serve one has to
    // ask hasTunInbound as well.
    if (inbound["protocol"] == "tun")
        return inbound.contains("settings") && inbound["settings"].is_object();
    return isText(inbound, "listen") && inbound.contains("port") && isPort(inbound["port"]);
}

bool nodeValid(const Json &outbound)
{
    // Missing settings or vnext collapse to an empty array, which the next test refuses. Only the
    // first server and its first user are examined.
    const Json vnext = outbound.value("settings", Json::object()).value("vnext", Json::array());
    if (!vnext.is_array() || vnext.empty() || !isText(vnext[0], "address") || !isPort(vnext[0].value("port", Json())))
        return false;
    const Json users = vnext[0].value("users", Json::array());
    return users.is_array() && !users.empty() && isText(users[0], "id");
}

bool outboundValid(const Json &outbound)
{
    if (!isText(outbound, "tag") || !isText(outbound, "protocol"))
        return false;
    const std::string protocol = outbound["protocol"];
    if (protocol == "vless")
        return nodeValid(outbound);
    return protocol == "freedom" || protocol == "blackhole";
}

// An empty array passes, which is why configurationAccepted tests separately for empty outbounds.
// A missing list arrives as null and fails.
bool allOf(const Json &list, bool (*valid)(const Json &))
{
    return list.is_array() && std::all_of(list.begin(), list.end(), valid);
}

std::set<std::string> outboundTags(const Json &outbounds)
{
    std::set<std::string> tags;
    for (const Json &outbound : outbounds)
        tags.insert(outbound["tag"].get<std::string>());
    return tags;
}

bool usesCategory(const Json &rule)
{
    for (const char *field : {"domain", "ip"}) {
        for (const Json &entry : rule.value(field, Json::array())) {
            // Entries that are not strings become empty text, which matches neither prefix.
            const std::string text = entry.is_string() ? entry.get<std::string>() : std::string();
            if (text.starts_with("geosite:") || text.starts_with("geoip:"))
                return true;
        }
    }
    return false;
}

bool rulesValid(const Json &configuration, const QString &assetDirectory)
{
    if (!configuration.contains("routing"))
        return true;
    const Json &routing = configuration["routing"];
    // A routing section without a rules array is refused, whereas a configuration with no routing
    // section at all is accepted.
    const Json rules = routing.is_object() ? routing.value("rules", Json()) : Json();
    if (!rules.is_array())
        return false;
    const std::set<std::string> tags = outboundTags(configuration["outbounds"]);
    bool categories = false;
    for (const Json &rule : rules) {
        if (!isText(rule, "outboundTag") || !tags.contains(rule["outboundTag"].get<std::string>()))
            return false;
        // The loop goes on after a category is found, because the remaining rules still need their
        // tags checked.
        categories = categories || usesCategory(rule);
    }
    const QDir assets(assetDirectory);
    // An empty path makes QDir mean the working directory, so it is excluded explicitly before
    // looking for the files.
    return !categories
        || (!assetDirectory.isEmpty() && QFile::exists(assets.filePath(QStringLiteral("geosite.dat")))
            && QFile::exists(assets.filePath(QStringLiteral("geoip.dat"))));
}

} // namespace

bool configurationAccepted(const Json &configuration, const QString &assetDirectory)
{
    if (!configuration.is_object() || !allOf(configuration.value("inbounds", Json()), inboundValid))
        return false;
    const Json outbounds = configuration.value("outbounds", Json());
    if (!allOf(outbounds, outboundValid) || outbounds.empty())
        return false;
    return rulesValid(configuration, assetDirectory);
}

// Call this after configurationAccepted: value() throws on an inbound that is not an object.
bool hasTunInbound(const Json &configuration)
{
    const Json inbounds = configuration.value("inbounds", Json::array());
    return std::any_of(inbounds.begin(), inbounds.end(),
                       [](const Json &inbound) { return inbound.value("protocol", Json()) == "tun"; });
}

} // namespace tavrin::test
