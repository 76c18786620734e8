#include "provider_labels.h"

namespace tavrin {

QString providerBLabel()
{
    return QStringLiteral("VPS Taxi");
}

} // namespace tavrin
