#pragma once

#include "node_entry.h"

#include <QList>

namespace tavrin {

// The fixed node list compiled into the client, shown until a catalog has been
// fetched or restored. It carries no connection data: every entry says that
// the controller must be asked first. Built once, on first use.
const QList<NodeEntry> &builtInCatalog();

} // namespace tavrin
