#pragma once

#include <QString>

namespace tavrin {

// The name a deployment shows for its second upstream provider. It is
// deployment data, not product text: the built-in catalog and the catalog
// page both take it from here so that a rebrand is a one-line change.
QString providerBLabel();

// The same for the first upstream provider: its web domain as it writes it.
QString providerALabel();

} // namespace tavrin
