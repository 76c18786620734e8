#pragma once

#include <QByteArray>
#include <QString>

// The storage directory's file operations. Everything they create is private
// to the current user. All throw StorageFailure.
namespace tavrin::platform {

// Writes `content` to `path` (creating or truncating it) and flushes it to
// the disk, not just to the OS cache.
void writeDurably(const QString &path, const QByteArray &content);

// Renames `from` onto `to`, replacing an existing file in one step.
void renameOver(const QString &from, const QString &to);

// Creates the directory `path` and its missing parents, or makes an existing
// `path` private.
void createStorageDirectory(const QString &path);

} // namespace tavrin::platform
