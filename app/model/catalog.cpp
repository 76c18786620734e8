/*
 * Decodes each element of the answer into a node; an exception from one of them discards the
 * partial list.
 */
#include "catalog.h"

#include "json_readers.h"

namespace tavrin {

QList<NodeEntry> catalogFromJson(const nlohmann::ordered_json &body)
{
    const auto &elements = json::items(body);
    QList<NodeEntry> nodes;
    nodes.reserve(qsizetype(elements.size()));
    for (const auto &element : elements)
        nodes.append(NodeEntry::fromJson(element));
    return nodes;
}

} // namespace tavrin
