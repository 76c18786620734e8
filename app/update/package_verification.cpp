/*
 * Compares a downloaded file with its signed release, the cheap length test first, so a file of
 * the wrong size is refused without being read for its digest.
 */
#include "update/package_verification.h"

#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>
#include <support/file_digest.h>
#include <support/worker.h>

#include <QFileInfo>

namespace tavrin {

QCoro::Task<void> verifySoftwareUpdateFile(QString path, SoftwareUpdateRelease release)
{
    // The lambda owns its path, size and digest, so the worker reads nothing from the coroutine's
    // frame.
    co_await onWorker([path = std::move(path), size = release.size(), expected = release.sha256()] {
        if (QFileInfo(path).size() != size)
            throw SoftwareUpdateFailure(updatePackageSizeText());
        const std::optional<QString> digest = sha256OfFile(path);
        if (!digest)
            throw SoftwareUpdateFailure(updateSaveFailedText());
        // A file that grew after its length was read has another digest too.
        if (*digest != expected)
            throw SoftwareUpdateFailure(updatePackageDigestText());
    });
}

} // namespace tavrin
