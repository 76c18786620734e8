/*
 * Sorts nodes into continent groups and supplies their headings. A node's own continent is used
 * when it is a known one, otherwise its country code decides, with "other" as the last resort. One
 * table sets the recognised keys, their headings and the order of the groups.
 */
#include "node_groups.h"

#include "catalog_texts.h"

#include <array>

namespace tavrin {

namespace {

struct Continent {
    const char16_t *key;
    QString (*heading)();
};

// Keys returned by continentOfCountry must appear here too, or the nodes given such a key would
// end up in no group.
constexpr std::array<Continent, 6> continents{{
    {u"asia", asiaText},
    {u"europe", europeText},
    {u"americas", americasText},
    {u"africa", africaText},
    {u"oceania", oceaniaText},
    {u"other", otherGroupText},
}};

QString continentOfCountry(const QString &country)
{
    static const std::array<std::pair<const char16_t *, const char16_t *>, 5> members{{
        {u"asia", u"HK JP SG TW CN KR AE"},
        {u"europe", u"GB DE NL SE TR BG IE FR FI PL"},
        {u"americas", u"US CA MX BR CL AR"},
        {u"africa", u"ZA"},
        {u"oceania", u"AU NZ"},
    }};
    const QString code = country.trimmed().toUpper();
    for (const auto &[continent, codes] : members) {
        // The list is split so that whole codes are compared; a fragment such as "P" matches
        // nothing.
        if (!code.isEmpty() && QString::fromUtf16(codes).split(u' ').contains(code))
            return QString::fromUtf16(continent);
    }
    return QStringLiteral("other");
}

} // namespace

QString nodeContinent(const NodeEntry &node)
{
    const QString continent = node.continent.trimmed().toLower();
    for (const Continent &known : continents) {
        // A stated "other" is not accepted as final: with country " jp " the node still lands in
        // "asia".
        if (continent == known.key && continent != u"other")
            return continent;
    }
    return continentOfCountry(node.country);
}

QString continentHeading(const QString &continent)
{
    for (const Continent &known : continents) {
        if (continent == known.key)
            return known.heading();
    }
    // This ends after one further call because "other" is in the table, and it has to stay there.
    return continentHeading(QStringLiteral("other"));
}

QList<NodeGroup> _nodeGroups(const QList<NodeEntry> &nodes)
{
    QList<NodeGroup> groups;
    for (const Continent &known : continents) {
        NodeGroup group{QString::fromUtf16(known.key), {}};
        for (const NodeEntry &node : nodes) {
            // Scanning the nodes once per continent keeps their incoming order within each group.
            if (nodeContinent(node) == group.continent)
                group.nodes.append(node);
        }
        if (!group.nodes.isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

} // namespace tavrin
