/*
 * Ties a release to its package on disk. create() accepts a package only from a folder with the
 * staging prefix, which matters because discard() later deletes that whole folder.
 */
#include "update/downloaded_software_update.h"

#include "update/update_staging.h"

#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>

#include <QDir>
#include <QFileInfo>

namespace tavrin {

DownloadedSoftwareUpdate DownloadedSoftwareUpdate::create(SoftwareUpdateRelease release, QString package)
{
    const QFileInfo file(package);
    // Checks the path's form, not whether the file exists: /tmp/release-x/a.pkg passes, /tmp/a.pkg
    // throws.
    if (!file.isAbsolute() || !file.dir().dirName().startsWith(QLatin1String(updateStagingPrefix)))
        throw SoftwareUpdateFailure(updateSaveFailedText());
    return DownloadedSoftwareUpdate(std::move(release), std::move(package));
}

QString DownloadedSoftwareUpdate::stagingDirectory() const
{
    return QFileInfo(m_package).absolutePath();
}

QCoro::Task<void> DownloadedSoftwareUpdate::discard() const
{
    co_await removeUpdateStaging(stagingDirectory());
}

} // namespace tavrin
