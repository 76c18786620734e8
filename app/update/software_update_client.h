#pragma once

#include "update/running_version.h"
#include "update/windows_update_installation.h"

#include "update/software_update_download.h"
#include <model/software_update_release.h>
#include <support/clock.h>

#include <build_settings.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavrin {

// Asks the update origin whether a newer signed release of this client
// exists. Holds the build's update origin, key and version; every check owns
// its own HTTP client, so checks running at once do not interfere, and
// nothing is kept from one check to the next. The client must outlive its
// checks.
class SoftwareUpdateClient {
public:
    explicit SoftwareUpdateClient(Clock &clock, const QString &origin = QString::fromUtf8(build::controllerOrigin),
                                  QString publicKey = QString::fromUtf8(build::verificationKey),
                                  QString currentVersion = runningClientVersion());

    const QUrl &origin() const { return m_origin; }
    const QString &currentVersion() const { return m_currentVersion; }

    // True when the running version has the release form and the origin is
    // an HTTPS address; a build that is not offers no update at all.
    bool supported() const;

    // The newer release of "windows-x64", or none when the published one is
    // not newer. Throws SoftwareUpdateFailure: unsupported build, not
    // published (404, 410), another status, a compressed or too large body,
    // a network failure, a time limit run out, and every failure of
    // verifySoftwareUpdateMetadata.
    QCoro::Task<std::optional<SoftwareUpdateRelease>> check();

    // verifySoftwareUpdateMetadata (release_verification.h) with this
    // client's key and version at the clock's current time.
    std::optional<SoftwareUpdateRelease> verifySoftwareUpdateMetadata(const QByteArray &bytes, const QUrl &source,
                                                                      const QString &platform) const;

    // True when `version` is newer than the running build. Throws
    // SoftwareUpdateFailure with the metadata-invalid text when either is
    // not a release version.
    bool _isNewerVersion(const QString &version) const;

    // Returns when `release` may still be downloaded or installed by this
    // client: throws SoftwareUpdateFailure with the mismatch text unless the
    // build is supported and the release is for "windows-x64", from this
    // client's origin and newer than the running build; with the
    // release-expired text when its validity has ended since.
    void _requireCurrent(const SoftwareUpdateRelease &release) const;

    // installWindows (windows_update_installation.h) of `update` on this
    // client's clock, with the system's PowerShell started with
    // `environment`, replacing the folder of the running executable.
    QCoro::Task<WindowsUpdateInstallation>
    installWindows(DownloadedSoftwareUpdate update,
                   QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) const;

    // downloadSoftwareUpdate (software_update_download.h) with this client's
    // rules and clock.
    QCoro::Task<DownloadedSoftwareUpdate> download(SoftwareUpdateRelease release, QString directory,
                                                   std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation,
                                                   DownloadProgress onProgress) const;

private:
    QCoro::Task<QByteArray> readMetadata(QUrl url);

    Clock &m_clock;
    QUrl m_origin;
    QString m_publicKey;
    QString m_currentVersion;
};

} // namespace tavrin
