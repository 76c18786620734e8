#include "country_name.h"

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
    static const QHash<QString, Country> table = [] {
        const Country germany{QStringLiteral("德国"), QStringLiteral("de")};
        const Country japan{QStringLiteral("日本"), QStringLiteral("jp")};
        const Country states{QStringLiteral("美国"), QStringLiteral("us")};
        const Country texas{QStringLiteral("美国 · Texas"), QStringLiteral("us")};
        const Country kingdom{QStringLiteral("英国"), QStringLiteral("gb")};
        const Country netherlands{QStringLiteral("荷兰"), QStringLiteral("nl")};
        const Country southAfrica{QStringLiteral("南非"), QStringLiteral("za")};
        const Country sweden{QStringLiteral("瑞典"), QStringLiteral("se")};
        const Country turkey{QStringLiteral("土耳其"), QStringLiteral("tr")};
        const Country singapore{QStringLiteral("新加坡"), QStringLiteral("sg")};
        const Country hongKong{QStringLiteral("香港"), QStringLiteral("hk")};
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
        return QStringLiteral("国家未知");
    const auto found = countries().constFind(trimmed.toUpper());
    return found == countries().cend() ? trimmed : found->name;
}

std::optional<QString> _flagCode(const QString &country)
{
    const QString code = country.trimmed().toLower();
    if (code == u"uk")
        return QStringLiteral("gb");
    if (isTwoLowerLetters(code))
        return code;
    // By name, so that a country already written in Chinese ("德国") finds
    // its flag as well.
    const QString name = countryName(country);
    for (const Country &known : countries()) {
        if (known.name == name)
            return known.code;
    }
    return std::nullopt;
}

} // namespace tavrin
