#pragma once

#include <QByteArray>
#include <QString>

namespace tavrin::platform {

// Writes `content` to `path` (creating or truncating it) and flushes it to
// the disk, not just to the OS cache. Throws StorageFailure.
void writeDurably(const QString &path, const QByteArray &content);

// Renames `from` onto `to`, replacing an existing file in one step.
void renameOver(const QString &from, const QString &to);

} // namespace tavrin::platform
