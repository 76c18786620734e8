#pragma once

#include <QString>

namespace tavrin {

// The product's name: the window's title, and the description Windows shows
// for the TUN adapter.
inline QString productNameText()
{
    return QStringLiteral("Tamsel群专用VPN");
}

} // namespace tavrin
