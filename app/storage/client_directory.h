#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tavrin {

// The one per-user directory every store keeps its file in. Does not create it.
QCoro::Task<QString> clientStorageDirectory();

// The content of the store file at `path`, or none when there is no file.
// Reads at most one byte past `limit` rather than trusting the size on
// record, so an oversized file is never read whole and shows as longer than
// `limit`. Throws StorageFailure when the file cannot be read.
std::optional<QByteArray> readStoreFile(const QString &path, qsizetype limit);

// Replaces `target` so that readers only ever see the old or the complete new
// content: the content goes to `innerName` inside a fresh directory next to
// the target (named with `tempPrefix`), is flushed to disk, and is renamed
// over the target. The temporary directory is removed whatever happens.
QCoro::Task<void> replaceByRename(QString target, QString tempPrefix, QString innerName, QByteArray content);

// The same procedure, synchronously, for code already on a worker thread.
// `renameIf`, when given, is asked after the content is flushed and right
// before the rename; answering false leaves the target untouched (the
// temporary directory is removed all the same). A store whose write may be
// overtaken by a sign-out uses it to decide at the last possible moment, and
// may hold a lock from inside it that it releases after the call returns.
void replaceByRenameNow(const QString &target, const QString &tempPrefix, const QString &innerName,
                        const QByteArray &content, const std::function<bool()> &renameIf = {});

} // namespace tavrin
