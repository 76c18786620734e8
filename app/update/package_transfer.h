#pragma once

#include "update/download_attempt.h"
#include <model/software_update_release.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// One transfer of a byte range of a package into a file, resumed with
// ranges when the connection breaks.
namespace tavrin {

// The pause before the n-th retry of a transfer is n times this.
inline constexpr Milliseconds transferRetryStep = std::chrono::milliseconds(250);
// Retries of one transfer, progress or not.
inline constexpr int transferRetries = 3;

// An HTTP failure of a transfer itself: cancelled, a status worth another
// try, a body that ended early. Never shown; the download turns it into the
// network text, or the cancelled one.
struct PackageTransferError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A half's range request was answered with the whole package: the download
// falls back to one whole-file transfer.
struct RangeUnavailable : std::runtime_error {
    RangeUnavailable() : std::runtime_error("range unavailable") {}
};

// Bytes of this transfer received so far.
using PartProgress = std::function<void(qint64 received)>;

// Downloads bytes [start, end) of `release`'s package into the same bytes
// of the file at `path` on clients of `attempt`. With `ranged` every
// request asks for its range, a 200 fails with RangeUnavailable, and the
// rest of the file is kept (the other half writes there); without, the file
// is created or emptied, the first request asks for the whole package, and
// a resumed one that gets it whole again starts the file over, once. A time-out, a
// network failure or a PackageTransferError is retried up to three times
// after pauses of 250, 500 and 750 ms on the attempt's clock, unless the
// attempt was cancelled or its budget is used up. Throws those, and
// SoftwareUpdateFailure for a status, coding, content-range, length or size
// the signed package does not allow, or a file that cannot be written.
QCoro::Task<void> downloadPart(SoftwareUpdateRelease release, QString path, std::shared_ptr<DownloadAttempt> attempt,
                               qint64 start, qint64 end, PartProgress onPart, bool ranged);

} // namespace tavrin
