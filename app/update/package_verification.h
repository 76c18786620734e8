#pragma once

#include <model/software_update_release.h>

#include <QCoroTask>
#include <QString>

namespace tavrin {

// Returns when the file at `path` is exactly as long as `release` says and
// its SHA-256 is the signed one; the digest streams on a worker. Throws
// SoftwareUpdateFailure with the size text for another length, the digest
// text for other bytes, and the save-failed text when the file cannot be
// read.
QCoro::Task<void> verifySoftwareUpdateFile(QString path, SoftwareUpdateRelease release);

} // namespace tavrin
