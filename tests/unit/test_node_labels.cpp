/*
 * Checks the text and grouping rules behind the node catalog: country names and flags, continent
 * groups, provider labels and search. Apart from the country rows, which pass plain strings, the
 * tests build small NodeEntry values and compare the results with literal text. Provider choices
 * and search both work on keys derived from a node by nodeListingKeys, not on the node itself. No
 * test keeps state for another, so they can run in any order.
 */
#include <model/provider_labels.h>
#include <ui/catalog/catalog_listing.h>
#include <ui/catalog/node_groups.h>
#include <ui/catalog/vps_provider.h>
#include <ui/text/country_name.h>

#include <QTest>

// Needed for the flag column, where an empty optional means that there is no flag.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Only the id is required. Fields left out stay null strings, which is how the rows describe a
// node without a name, country or continent.
NodeEntry node(QString id, QString name = {}, QString country = {}, QString continent = {})
{
    NodeEntry entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.country = std::move(country);
    entry.continent = std::move(continent);
    return entry;
}

} // namespace

class NodeLabelsTest : public QObject {
    Q_OBJECT
private slots:
    void countryNameAndFlagIgnoreCaseAndBlanks_data();
    void countryNameAndFlagIgnoreCaseAndBlanks();
    void groupsFollowTheContinentOrDeriveItFromTheCountry();
    void providerComesFromTheNameThenTheId_data();
    void providerComesFromTheNameThenTheId();
    void providerChoicesAreSortedAndAVanishedChoiceListsAll();
    void searchFindsNameCountryCodeAndId_data();
    void searchFindsNameCountryCodeAndId();
};

void NodeLabelsTest::countryNameAndFlagIgnoreCaseAndBlanks_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("flag");
    const std::optional<QString> none;
    QTest::newRow("a code") << u"JP"_s << u"日本"_s << std::optional(u"jp"_s);
    QTest::newRow("mixed case with blanks") << u" Hong Kong "_s << u"香港"_s << std::optional(u"hk"_s);
    // The flag follows the standard code GB, so UK is translated and not just lowercased.
    QTest::newRow("UK is Great Britain") << u"UK"_s << u"英国"_s << std::optional(u"gb"_s);
    QTest::newRow("a trailing blank on a code") << u"uk "_s << u"英国"_s << std::optional(u"gb"_s);
    // A place inside a country: the name shows both, while the flag is that of the country.
    QTest::newRow("Texas") << u"texas"_s << u"美国 · Texas"_s << std::optional(u"us"_s);
    QTest::newRow("a name written in Chinese") << u"德国"_s << u"德国"_s << std::optional(u"de"_s);
    // Name and flag fall back separately. An unlisted two-letter code keeps its own text as the
    // name and still gives a flag.
    QTest::newRow("an unlisted code keeps its text") << u"fr"_s << u"fr"_s << std::optional(u"fr"_s);
    QTest::newRow("an unlisted name is only trimmed") << u" Atlantis "_s << u"Atlantis"_s << none;
    // Two characters long, but not a pair of letters a to z, so length alone does not make a flag.
    QTest::newRow("two letters outside a-z") << u"Ü1"_s << u"Ü1"_s << none;
    QTest::newRow("empty") << QString() << u"国家未知"_s << none;
    QTest::newRow("blank") << u"   "_s << u"国家未知"_s << none;
}

void NodeLabelsTest::countryNameAndFlagIgnoreCaseAndBlanks()
{
    QFETCH(QString, country);
    QFETCH(QString, name);
    QCOMPARE(countryName(country), name);
    QFETCH(std::optional<QString>, flag);
    QCOMPARE(_flagCode(country), flag);
}

void NodeLabelsTest::groupsFollowTheContinentOrDeriveItFromTheCountry()
{
    // Each node takes a different route. "Europe " and "AMERICAS" match despite blank and case,
    // and the latter beats country DE. "other" gives way to Asia through jp, a missing continent
    // becomes Oceania through " au", and an unknown continent with country XX ends in the last
    // group.
    const QList<NodeEntry> nodes{
        node(u"unknown"_s, {}, u"XX"_s, u"atlantis"_s), node(u"de"_s, {}, u"DE"_s, u"Europe "_s),
        node(u"jp"_s, {}, u"jp"_s, u"other"_s),         node(u"au"_s, {}, u" au"_s, {}),
        node(u"sg"_s, {}, u"SG"_s, u"asia"_s),          node(u"us"_s, {}, u"DE"_s, u"AMERICAS"_s),
    };
    // Flattens each group to heading:id,id so that one comparison covers the order of groups, the
    // order of nodes and the absence of empty groups.
    QStringList seen;
    for (const NodeGroup &group : _nodeGroups(nodes)) {
        QStringList ids;
        for (const NodeEntry &entry : group.nodes)
            ids.append(entry.id);
        seen.append(continentHeading(group.continent) + u':' + ids.join(u','));
    }
    // Continents in their fixed order, empty ones left out, nodes in catalog
    // order; a named continent wins over the country.
    QCOMPARE(seen, QStringList({u"亚洲:jp,sg"_s, u"欧洲:de"_s, u"美洲:us"_s, u"大洋洲:au"_s, u"其他:unknown"_s}));
}

void NodeLabelsTest::providerComesFromTheNameThenTheId_data()
{
    QTest::addColumn<NodeEntry>("entry");
    QTest::addColumn<QString>("provider");
    QTest::newRow("last part of the name") << node(u"x"_s, u"日本-NatVPS"_s) << providerALabel();
    // Dash kind, surrounding blanks and apostrophe style vary in the names, but the label comes
    // out in one spelling.
    QTest::newRow("an en dash, blanks and a typographic apostrophe")
        << node(u"x"_s, u"香港 – Gullo’s"_s) << u"Gullo’s"_s;
    QTest::newRow("a plain apostrophe") << node(u"x"_s, u"HK-Gullo's"_s) << u"Gullo’s"_s;
    // Earlier parts repeat here, and only the text after the last dash decides.
    QTest::newRow("a label with a blank names its provider")
        << node(u"x"_s, u"新加坡-新加坡-"_s + providerBLabel()) << providerBLabel();
    QTest::newRow("the web domain of provider A") << node(u"x"_s, u"日本—"_s + providerALabel()) << providerALabel();
    // A known key in front of the last dash does not count, so the node falls to the catch-all
    // label.
    QTest::newRow("a key inside the last part does not count") << node(u"x"_s, u"karvl-somewhere"_s) << u"其他"_s;
    // The name has no provider part, so the id decides. The next rows do the same with the
    // provider at the start or the end of the id.
    QTest::newRow("by id") << node(u"us-tx"_s, u"Texas"_s) << u"KhanWebHost"_s;
    QTest::newRow("by id prefix") << node(u"gullo-hk"_s, u"香港"_s) << u"Gullo’s"_s;
    QTest::newRow("by id suffix") << node(u"fi-karvl"_s) << u"Karvl"_s;
    QTest::newRow("provider B by id") << node(u"sg-vps-taxi"_s, u"新加坡"_s) << providerBLabel();
    QTest::newRow("provider A by id") << node(u"jp-natvps"_s, u"东京"_s) << providerALabel();
    QTest::newRow("the name wins over the id") << node(u"jp-natvps"_s, u"东京-Karvl"_s) << u"Karvl"_s;
    QTest::newRow("unknown") << node(u"fr"_s, u"巴黎"_s) << u"其他"_s;
}

void NodeLabelsTest::providerComesFromTheNameThenTheId()
{
    QFETCH(NodeEntry, entry);
    QFETCH(QString, provider);
    QCOMPARE(vpsProvider(entry), provider);
}

// Five nodes give four choices, so nodes with the same provider share one entry; the catch-all
// label comes last.
void NodeLabelsTest::providerChoicesAreSortedAndAVanishedChoiceListsAll()
{
    const QList<NodeEntry> nodes{node(u"fi-karvl"_s), node(u"de"_s), node(u"fr"_s), node(u"jp"_s),
                                 node(u"hk-bytevirt"_s)};
    QList<NodeListingKeys> keys;
    for (const NodeEntry &entry : nodes)
        keys.append(nodeListingKeys(entry));
    const QStringList choices = providerChoices(keys);
    QCOMPARE(choices, QStringList({u"ByteVirt"_s, u"Karvl"_s, u"KhanWebHost"_s, u"其他"_s}));
    QCOMPARE(effectiveProvider(u"Karvl"_s, choices), u"Karvl"_s);
    // A remembered provider that no longer occurs becomes an empty choice, which lists all nodes
    // instead of none.
    QCOMPARE(effectiveProvider(u"Gullo’s"_s, choices), QString());
    QCOMPARE(effectiveProvider(QString(), choices), QString());
    // Without nodes there is no catch-all entry either.
    QCOMPARE(providerChoices({}), QStringList());
}

// All queries run against one node with id jp-natvps, name Tokyo-1 and country JP.
void NodeLabelsTest::searchFindsNameCountryCodeAndId_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");
    QTest::newRow("blank finds all") << u"  "_s << true;
    QTest::newRow("part of the name") << u"tokyo"_s << true;
    QTest::newRow("the country's Chinese name") << u"日本"_s << true;
    QTest::newRow("the code, any case, padded") << u" jp "_s << true;
    QTest::newRow("the id") << u"JP-NATVPS"_s << true;
    // Matches the end of the name, one blank and the start of the country's Chinese name, so the
    // fields are searched as one joined text in that order.
    QTest::newRow("across the joins") << u"tokyo-1 日"_s << true;
    QTest::newRow("elsewhere") << u"香港"_s << false;
}

void NodeLabelsTest::searchFindsNameCountryCodeAndId()
{
    QFETCH(QString, query);
    QFETCH(bool, found);
    // Node and query each pass through their own key function. Both have to normalise case and
    // blanks alike, or equal text would no longer match.
    QCOMPARE(matchesNodeQuery(nodeListingKeys(node(u"jp-natvps"_s, u"Tokyo-1"_s, u"JP"_s)), nodeQueryKey(query)),
             found);
}

QTEST_GUILESS_MAIN(NodeLabelsTest)
#include "test_node_labels.moc"
