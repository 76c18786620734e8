#pragma once

#include <QString>

namespace tavrin {

// The theme selector's choice that follows the system's colour scheme.
inline QString systemThemeText()
{
    return QStringLiteral("跟随系统");
}

// The theme selector's light choice.
inline QString lightThemeText()
{
    return QStringLiteral("浅色");
}

// The theme selector's dark choice.
inline QString darkThemeText()
{
    return QStringLiteral("深色");
}

} // namespace tavrin
