#pragma once

#include <QString>

#include <optional>

namespace tavrin {

// The SHA-256 of the file at `path` as 64 lower-case hexadecimal digits, read
// in pieces so that a file of any size costs a fixed amount of memory; none
// when the file cannot be opened or read to its end. Blocking: run it on a
// worker.
std::optional<QString> sha256OfFile(const QString &path);

} // namespace tavrin
