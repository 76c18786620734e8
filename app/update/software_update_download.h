#pragma once

#include "update/downloaded_software_update.h"
#include "update/software_update_download_cancellation.h"
#include <model/software_update_release.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// The verified package download: into a staging folder of its own, in two
// halves at once for large packages, resumed across dropped connections.
namespace tavrin {

class SoftwareUpdateClient;

// Packages of at least this many bytes are fetched as two halves at once.
inline constexpr qint64 splitDownloadThreshold = 8LL * 1024 * 1024;

// Bytes of the whole package received so far, and its signed size.
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Downloads `release`'s package with `client`'s rules on `clock` into a new
// staging folder below the storage directory `directory`, after removing the
// staging folders no download of this process owns. Answers the package,
// verified and named "QuorvelVPN-<version><extension>". Throws
// SoftwareUpdateFailure: the texts of _requireCurrent, before and after the
// download; the cancelled text once `cancellation` was cancelled; the
// save-failed text for a file-system error; the network or time-out text for
// transfers that kept failing; and every failure of the transfer and the
// verification. A failed download leaves no staging folder. `client` must
// outlive the download.
QCoro::Task<DownloadedSoftwareUpdate>
downloadSoftwareUpdate(const SoftwareUpdateClient &client, Clock &clock, SoftwareUpdateRelease release,
                       QString directory, std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation,
                       DownloadProgress onProgress);

// Downloads the package of `release` into the file at `path`: as two halves
// at once, each into its own range of the file, when it is large, falling
// back to one whole-file transfer that empties the file when a half is
// answered with the whole package. Each attempt is
// handed to `cancellation`. Throws the failures of downloadPart, and
// SoftwareUpdateFailure with the cancelled text once cancelled.
QCoro::Task<void> downloadArtifact(Clock &clock, SoftwareUpdateRelease release, QString path,
                                   DownloadProgress onProgress,
                                   std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation);

} // namespace tavrin
