#pragma once

#include <model/software_update_release.h>

#include <QCoroTask>
#include <QString>

namespace tavrin {

// A package that downloaded and matched its signed size and SHA-256: what the
// installation consumes. The package lies alone in its staging folder, which
// stays on disk until the installation has used it or discard() removes it.
class DownloadedSoftwareUpdate {
public:
    // The download of `release` whose verified package is the absolute path
    // `package`. Throws SoftwareUpdateFailure with the save-failed text
    // unless `package` is absolute and its folder's name begins with
    // "release-".
    static DownloadedSoftwareUpdate create(SoftwareUpdateRelease release, QString package);

    const SoftwareUpdateRelease &release() const { return m_release; }
    // Absolute path of the package file.
    const QString &package() const { return m_package; }
    // Absolute path of the staging folder that holds the package.
    QString stagingDirectory() const;

    // Deletes the staging folder with everything in it, on a worker; a
    // file-system error is ignored, so this never throws.
    QCoro::Task<void> discard() const;

private:
    DownloadedSoftwareUpdate(SoftwareUpdateRelease release, QString package)
        : m_release(std::move(release)), m_package(std::move(package))
    {
    }

    SoftwareUpdateRelease m_release;
    QString m_package;
};

} // namespace tavrin
