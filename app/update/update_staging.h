#pragma once

#include <QCoroTask>
#include <QString>

namespace tavrin {

// Staging folders of downloaded packages live in "updates/" of the storage
// directory, one per download, each named "release-" and a unique suffix.
inline constexpr char updateStagingPrefix[] = "release-";

// Deletes `directory` recursively on a worker. A file-system error is
// ignored: a folder left behind is removed by a later clean-up.
QCoro::Task<void> removeUpdateStaging(QString directory);

} // namespace tavrin
