#pragma once

#include "node_entry.h"

#include <QList>

#include <nlohmann/json.hpp>

namespace tavrin {

// The nodes of a catalog answer, in the controller's order. One node that
// does not decode refuses the whole catalog (FormatFailure): a partial list
// would silently hide nodes from the user.
QList<NodeEntry> catalogFromJson(const nlohmann::ordered_json &body);

} // namespace tavrin
