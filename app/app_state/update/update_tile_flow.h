#pragma once

#include "software_updates.h"

#include <model/software_update_release.h>
#include <update/downloaded_software_update.h>
#include <update/software_update_download_cancellation.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// What one update tile does and shows: check, download with progress,
// install and hand over to the new version. One action runs at a time; a
// failure leaves the tile usable with its text as the status. Destroying the
// tile cancels a running download, whose package is then discarded.
class UpdateTileFlow : public QObject {
    Q_OBJECT
public:
    // Asks whether to install the downloaded `version` and restart now.
    using Confirmation = std::function<QCoro::Task<bool>(QString version)>;

    // `updates` must outlive the tile and be supported() for any action.
    UpdateTileFlow(const SoftwareUpdates &updates, std::optional<SoftwareUpdateRelease> release, Confirmation confirm,
                   QObject *parent = nullptr);
    ~UpdateTileFlow() override;

    const std::optional<SoftwareUpdateRelease> &release() const { return m_release; }
    const std::optional<DownloadedSoftwareUpdate> &downloaded() const { return m_downloaded; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &statusText() const { return m_statusText; }
    // The download's fraction the bar shows; none without a bar.
    const std::optional<double> &progress() const { return m_progress; }

    // Forgets the known release and package and checks again.
    QCoro::Task<void> _check();
    // Downloads and verifies `release`'s package.
    QCoro::Task<void> _download(SoftwareUpdateRelease release);
    // Installs `downloaded` once the user agrees, then stops the node tests,
    // disconnects, starts the relaunch step and ends the process.
    QCoro::Task<void> _install(DownloadedSoftwareUpdate downloaded);
    // Runs `action` unless one is running, with the busy flag set and any
    // failure shown as the status.
    QCoro::Task<void> _run(std::function<QCoro::Task<void>()> action);
    // A progress report of the running download.
    void _onProgress(qint64 received, qint64 total);

signals:
    // Something the tile shows changed.
    void changed();

private:
    QCoro::Task<void> checkNow();
    QCoro::Task<void> downloadNow(SoftwareUpdateRelease release);
    QCoro::Task<void> installNow(DownloadedSoftwareUpdate downloaded);
    // A connection is being made or ended, or the TUN switch is under way.
    bool connectionBusy() const;
    void setStatus(QString text);

    const SoftwareUpdates &m_updates;
    Confirmation m_confirm;
    std::optional<SoftwareUpdateRelease> m_release;
    std::optional<DownloadedSoftwareUpdate> m_downloaded;
    std::shared_ptr<SoftwareUpdateDownloadCancellation> m_cancellation;
    bool m_busy = false;
    std::optional<QString> m_statusText;
    std::optional<double> m_progress;
};

} // namespace tavrin
