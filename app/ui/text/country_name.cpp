/*
 * Maps the free-form country text of a node to a display name and to a flag code, both from one
 * fixed table. The name lookup goes by upper-cased key. The flag lookup accepts two-letter codes
 * directly and sends other text through the name lookup, then searches the table for that name, so
 * a spelling added to the table serves both.
 */
#include "country_name.h"

#include "country_texts.h"

#include <QHash>

#include <algorithm>

namespace tavrin {

namespace {

struct Country {
    QString name;
    QString code;
};

// Upper-cased keys to the country; the code names the flag.
const QHash<QString, Country> &countries()
{
    // Built on the first call and shared by later ones; the aliases of a country copy one entry,
    // which keeps their name and code in step.
    static const QHash<QString, Country> table = [] {
        const Country germany{germanyText(), QStringLiteral("de")};
        const Country japan{japanText(), QStringLiteral("jp")};
        const Country states{unitedStatesText(), QStringLiteral("us")};
        // Has a name of its own but the flag of the United States, so "texas" gives "美国 · Texas"
        // and "us".
        const Country texas{texasText(), QStringLiteral("us")};
        const Country kingdom{unitedKingdomText(), QStringLiteral("gb")};
        const Country netherlands{netherlandsText(), QStringLiteral("nl")};
        const Country southAfrica{southAfricaText(), QStringLiteral("za")};
        const Country sweden{swedenText(), QStringLiteral("se")};
        const Country turkey{turkeyText(), QStringLiteral("tr")};
        const Country singapore{singaporeText(), QStringLiteral("sg")};
        const Country hongKong{hongKongText(), QStringLiteral("hk")};
        return QHash<QString, Country>{
            {QStringLiteral("DE"), germany},
            {QStringLiteral("GERMANY"), germany},
            {QStringLiteral("JP"), japan},
            {QStringLiteral("JAPAN"), japan},
            {QStringLiteral("US"), states},
            {QStringLiteral("USA"), states},
            {QStringLiteral("UNITED STATES"), states},
            {QStringLiteral("TEXAS"), texas},
            {QStringLiteral("GB"), kingdom},
            {QStringLiteral("UK"), kingdom},
            {QStringLiteral("UNITED KINGDOM"), kingdom},
            {QStringLiteral("NL"), netherlands},
            {QStringLiteral("NETHERLANDS"), netherlands},
            {QStringLiteral("ZA"), southAfrica},
            {QStringLiteral("SOUTH AFRICA"), southAfrica},
            {QStringLiteral("SE"), sweden},
            {QStringLiteral("SWEDEN"), sweden},
            {QStringLiteral("TR"), turkey},
            {QStringLiteral("TURKEY"), turkey},
            {QStringLiteral("SG"), singapore},
            {QStringLiteral("SINGAPORE"), singapore},
            {QStringLiteral("HK"), hongKong},
            {QStringLiteral("HONG KONG"), hongKong},
        };
    }();
    return table;
}

bool isTwoLowerLetters(const QString &text)
{
    return text.size() == 2 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

} // namespace

QString countryName(const QString &country)
{
    const QString trimmed = country.trimmed();
    if (trimmed.isEmpty())
        return unknownCountryText();
    // Only the ends were trimmed, so a doubled blank inside "hong  kong" misses the key and the
    // text comes back as written.
    const auto found = countries().constFind(trimmed.toUpper());
    return found == countries().cend() ? trimmed : found->name;
}

std::optional<QString> _flagCode(const QString &country)
{
    const QString code = country.trimmed().toLower();
    // Must come before the two-letter test, which would return "uk" unchanged.
    if (code == u"uk")
        return QStringLiteral("gb");
    // Not checked against the table: "FR" gives "fr" although no entry has it.
    if (isTwoLowerLetters(code))
        return code;
    // By name, so that a country already written in Chinese ("德国") finds
    // its flag as well.
    const QString name = countryName(country);
    // The hash has no fixed order, but entries with the same name share a code, so the first match
    // is enough: "USA" becomes "美国", then "us". Blank text became the unknown-country name, which
    // no entry carries, and ends without a flag.
    for (const Country &known : countries()) {
        if (known.name == name)
            return known.code;
    }
    return std::nullopt;
}

} // namespace tavrin
