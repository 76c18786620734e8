#include "node_groups.h"

#include <array>

namespace tavrin {

namespace {

struct Continent {
    const char16_t *key;
    const char16_t *heading;
};

constexpr std::array<Continent, 6> continents{{
    {u"asia", u"亚洲"},
    {u"europe", u"欧洲"},
    {u"americas", u"美洲"},
    {u"africa", u"非洲"},
    {u"oceania", u"大洋洲"},
    {u"other", u"其他"},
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
        if (continent == known.key && continent != u"other")
            return continent;
    }
    return continentOfCountry(node.country);
}

QString continentHeading(const QString &continent)
{
    for (const Continent &known : continents) {
        if (continent == known.key)
            return QString::fromUtf16(known.heading);
    }
    return continentHeading(QStringLiteral("other"));
}

QList<NodeGroup> _nodeGroups(const QList<NodeEntry> &nodes)
{
    QList<NodeGroup> groups;
    for (const Continent &known : continents) {
        NodeGroup group{QString::fromUtf16(known.key), {}};
        for (const NodeEntry &node : nodes) {
            if (nodeContinent(node) == group.continent)
                group.nodes.append(node);
        }
        if (!group.nodes.isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

} // namespace tavrin
