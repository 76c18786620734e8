#pragma once

#include <model/node_entry.h>

#include <QString>

namespace tavrin {

// The hosting provider of `node`, for the provider filter: named by the last
// part of the node's name after a dash ("日本-NatVPS"), else recognised by
// the node's id, else "其他".
QString vpsProvider(const NodeEntry &node);

} // namespace tavrin
