/*
 * Chooses the outbound tag for a connection by walking the configuration's routing rules.
 * routeOutbound puts the query's host into a Destination as either an address or a name, and
 * firstMatch tries the rules in order through ruleMatches. A name that matched nothing may get a
 * second pass with its mapped address added, and the last resort is the first outbound's tag.
 */
#include "route_matcher.h"

#include <QHostAddress>

#include <algorithm>
#include <functional>
#include <optional>

namespace tavrin::test {
namespace {

using Json = nlohmann::json;

// The destination as one pass of the rules sees it: a name, an address, or
// (after resolution) both.
struct Destination {
    QString inboundTag;
    QString name;
    std::optional<QHostAddress> address;
    int port = 0;
};

// Gives an empty list for anything but an array and skips entries that are not strings, so a
// condition of the wrong type matches nothing.
QStringList texts(const Json &list)
{
    QStringList result;
    if (!list.is_array())
        return result;
    for (const Json &entry : list) {
        if (entry.is_string())
            result.append(QString::fromStdString(entry.get<std::string>()));
    }
    return result;
}

bool domainEntryMatches(const QString &entry, const QString &name)
{
    const QString host = name.toLower();
    if (entry.startsWith(QLatin1String("full:")))
        return host == entry.mid(5).toLower();
    if (entry.startsWith(QLatin1String("domain:"))) {
        const QString domain = entry.mid(7).toLower();
        return host == domain || host.endsWith(QLatin1Char('.') + domain);
    }
    return false; // "geosite:" and anything else: no databases here
}

bool ipEntryMatches(const QString &entry, const QHostAddress &address)
{
    if (entry.startsWith(QLatin1String("geoip:")))
        return false;
    const auto subnet = QHostAddress::parseSubnet(entry);
    // parseSubnet reports text it cannot read with a prefix length of -1. A complete address
    // without a prefix gets the full length and so matches only itself.
    return subnet.second >= 0 && address.isInSubnet(subnet);
}

bool anyOf(const QStringList &entries, const std::function<bool(const QString &)> &matches)
{
    return std::any_of(entries.begin(), entries.end(), matches);
}

bool portMatches(const Json &field, int port)
{
    if (field.is_number_integer())
        return field.get<int>() == port;
    if (!field.is_string())
        return false;
    const QStringList ranges = QString::fromStdString(field.get<std::string>()).split(QLatin1Char(','));
    return anyOf(ranges, [port](const QString &range) {
        const QStringList bounds = range.trimmed().split(QLatin1Char('-'));
        const int low = bounds.first().toInt();
        // A single port is a range of one. For 80,1000-2000 the port 1500 fails 80..80 and passes
        // 1000..2000; an entry with more than one dash never matches.
        const int high = bounds.size() == 2 ? bounds.last().toInt() : low;
        return bounds.size() <= 2 && low <= port && port <= high;
    });
}

// The conditions present must all hold; an absent one restricts nothing, so a rule with none of
// them matches every destination. A domain condition fails for a destination known only by
// address, and an ip condition fails until there is an address.
bool ruleMatches(const Json &rule, const Destination &destination)
{
    if (rule.contains("inboundTag") && !texts(rule["inboundTag"]).contains(destination.inboundTag))
        return false;
    if (rule.contains("domain")
        && (destination.name.isEmpty() || !anyOf(texts(rule["domain"]), [&](const QString &entry) {
                return domainEntryMatches(entry, destination.name);
            })))
        return false;
    if (rule.contains("ip") && (!destination.address || !anyOf(texts(rule["ip"]), [&](const QString &entry) {
            return ipEntryMatches(entry, *destination.address);
        })))
        return false;
    if (rule.contains("port") && !portMatches(rule["port"], destination.port))
        return false;
    if (rule.contains("network")
        && !(rule["network"].is_string() && rule["network"].get<std::string>().starts_with("tcp")))
        return false;
    return true;
}

std::optional<QString> firstMatch(const Json &rules, const Destination &destination)
{
    if (!rules.is_array())
        return std::nullopt;
    for (const Json &rule : rules) {
        // A matching rule without a string outboundTag is passed over and the search goes on.
        if (rule.is_object() && ruleMatches(rule, destination) && rule.value("outboundTag", Json()).is_string())
            return QString::fromStdString(rule["outboundTag"].get<std::string>());
    }
    return std::nullopt;
}

std::optional<QHostAddress> resolved(const QString &name, const HostsMap &hosts)
{
    const auto found = hosts.find(name.toLower());
    if (found == hosts.end())
        return std::nullopt;
    return QHostAddress(found->section(QLatin1Char(':'), 0, 0));
}

QString firstOutbound(const Json &configuration)
{
    const Json outbounds = configuration.value("outbounds", Json::array());
    if (!outbounds.is_array() || outbounds.empty() || !outbounds[0].value("tag", Json()).is_string())
        return {};
    return QString::fromStdString(outbounds[0]["tag"].get<std::string>());
}

} // namespace

QString routeOutbound(const Json &configuration, const RouteQuery &query, const HostsMap &hosts)
{
    const Json routing = configuration.value("routing", Json::object());
    const Json rules = routing.value("rules", Json::array());
    Destination destination{query.inboundTag, {}, std::nullopt, query.port};
    QHostAddress literal;
    if (literal.setAddress(query.host))
        destination.address = literal;
    else
        destination.name = query.host;
    if (const auto tag = firstMatch(rules, destination))
        return *tag;
    if (!destination.address && routing.value("domainStrategy", "") == "IPIfNonMatch") {
        // The name stays set, so the second pass can match rules that need both domain and ip.
        // Literal addresses never get here, since the first pass already tested them by address.
        destination.address = resolved(destination.name, hosts);
        const auto tag = destination.address ? firstMatch(rules, destination) : std::optional<QString>();
        if (tag)
            return *tag;
    }
    return firstOutbound(configuration);
}

} // namespace tavrin::test
