#pragma once

#include <QString>

namespace tavrin {

// The countries a node card names, and the card of a node without one.

// A node that names no country.
inline QString unknownCountryText()
{
    return QStringLiteral("国家未知");
}

inline QString germanyText()
{
    return QStringLiteral("德国");
}

inline QString japanText()
{
    return QStringLiteral("日本");
}

inline QString unitedStatesText()
{
    return QStringLiteral("美国");
}

// A node that names the state rather than the country.
inline QString texasText()
{
    return QStringLiteral("美国 · Texas");
}

inline QString unitedKingdomText()
{
    return QStringLiteral("英国");
}

inline QString netherlandsText()
{
    return QStringLiteral("荷兰");
}

inline QString southAfricaText()
{
    return QStringLiteral("南非");
}

inline QString swedenText()
{
    return QStringLiteral("瑞典");
}

inline QString turkeyText()
{
    return QStringLiteral("土耳其");
}

inline QString singaporeText()
{
    return QStringLiteral("新加坡");
}

inline QString hongKongText()
{
    return QStringLiteral("香港");
}

} // namespace tavrin
