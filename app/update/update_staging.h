#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tavrin {

// Staging folders of downloaded packages live in "updates/" of the storage
// directory, one per download, each named "release-" and a unique suffix.
inline constexpr char updateStagingPrefix[] = "release-";

// Creates "updates/" below `storageDirectory` when missing and a new staging
// folder in it, private to the user on POSIX, and marks it as owned by this
// process until removeUpdateStaging deletes it. Answers its absolute path,
// or none when the file system refused. Quick enough for the event loop: it
// creates two folders at most.
std::optional<QString> createUpdateStaging(const QString &storageDirectory);

// Deletes `directory` recursively on a worker, and this process no longer
// owns it. A file-system error is ignored: a folder left behind is removed by
// a later clean-up.
QCoro::Task<void> removeUpdateStaging(QString directory);

// Deletes, on a worker, every staging folder below `storageDirectory` that
// this process does not own: what a client killed while downloading left
// behind. File-system errors are ignored.
QCoro::Task<void> removeAbandonedUpdateStaging(QString storageDirectory);

} // namespace tavrin
