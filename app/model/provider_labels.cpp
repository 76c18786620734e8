/*
 * Supplies the display names of two upstream providers as fixed strings.
 */
#include "provider_labels.h"

namespace tavrin {

QString providerBLabel()
{
    return QStringLiteral("VPS Taxi");
}

QString providerALabel()
{
    return QStringLiteral("NatVPS.net");
}

} // namespace tavrin
