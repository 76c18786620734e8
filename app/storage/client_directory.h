#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace tavrin {

// The one per-user directory every store keeps its file in. Does not create it.
QCoro::Task<QString> clientStorageDirectory();

// Replaces `target` so that readers only ever see the old or the complete new
// content: the content goes to `innerName` inside a fresh directory next to
// the target (named with `tempPrefix`), is flushed to disk, and is renamed
// over the target. The temporary directory is removed whatever happens.
QCoro::Task<void> replaceByRename(QString target, QString tempPrefix, QString innerName, QByteArray content);

// The same procedure, synchronously, for code already on a worker thread.
void replaceByRenameNow(const QString &target, const QString &tempPrefix, const QString &innerName,
                        const QByteArray &content);

} // namespace tavrin
