#pragma once

#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin::json {

// The deepest nesting of arrays and objects accepted in any document the
// client receives or reads back from disk. Ours go three levels deep; the
// limit leaves room to grow while keeping every recursive walk over a value
// (copy, comparison, text form) far from the end of a 1 MiB stack.
inline constexpr int maxJsonDepth = 64;

// `bytes` as one JSON value of any kind, or none when they are not valid JSON
// or nest deeper than maxJsonDepth. For readers that tell "not JSON" apart
// from "JSON of the wrong shape".
std::optional<nlohmann::ordered_json> parseBounded(QByteArrayView bytes);

// `bytes` as one JSON object, or none when they are not valid JSON, not an
// object, or nest deeper than maxJsonDepth. Depth is checked before any value
// is built. Every reader of outside or stored JSON parses through this.
std::optional<nlohmann::ordered_json> parseBoundedObject(QByteArrayView bytes);

// parseBounded into a value whose objects keep their members sorted by key
// rather than in document order, for large answers that are only read:
// ordered_json finds a member by walking all of them, so building an object
// of n members takes n^2 steps.
std::optional<nlohmann::json> parseBoundedUnordered(QByteArrayView bytes);

} // namespace tavrin::json
