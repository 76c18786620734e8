/*
 * Carries an update from check through download to installation, with the work of each step
 * wrapped by _run, which holds the busy flag, turns a failure into status text and emits
 * changed(). m_release and m_downloaded expose what a step produced, and the next step takes its
 * input as an argument. Since the tile can be destroyed during an await, its members are touched
 * again only after a guard test, and work that goes on without it uses the longer-lived
 * SoftwareUpdates.
 */
#include "update_tile_flow.h"

#include "download_progress.h"

#include <app_state/vpn_state.h>

#include <model/failures/failure_text.h>
#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>
#include <support/await_guard.h>
#include <support/failure_as.h>

namespace tavrin {

UpdateTileFlow::UpdateTileFlow(const SoftwareUpdates &updates, std::optional<SoftwareUpdateRelease> release,
                               Confirmation confirm, QObject *parent)
    : QObject(parent), m_updates(updates), m_confirm(std::move(confirm)), m_release(std::move(release))
{
}

UpdateTileFlow::~UpdateTileFlow()
{
    // Set only while a download runs. The download holds its own share of the object, so the
    // request to cancel stays readable after the tile is gone.
    if (m_cancellation)
        m_cancellation->cancel();
}

void UpdateTileFlow::setStatus(QString text)
{
    m_statusText = std::move(text);
    emit changed();
}

QCoro::Task<void> UpdateTileFlow::_run(std::function<QCoro::Task<void>()> action)
{
    const AwaitGuard guard(this, [] { return true; });
    // Tested and set with no await between, so two calls cannot both pass; the second returns
    // without running or queuing its action.
    if (m_busy)
        co_return;
    m_busy = true;
    m_progress.reset();
    emit changed();
    const auto ran = co_await settle(action());
    if (!guard.alive())
        co_return;
    if (!ran.ok()) {
        // Only the update's own failures have their text shown, anything else gets the general
        // one. A successful action keeps the status it set itself.
        const bool own = failureAs<SoftwareUpdateFailure>(ran.failure()) != nullptr;
        m_statusText = own ? failureText(ran.failure()) : updateActionFailedText();
    }
    m_busy = false;
    m_progress.reset();
    emit changed();
}

QCoro::Task<void> UpdateTileFlow::_check()
{
    return _run([this] { return checkNow(); });
}

QCoro::Task<void> UpdateTileFlow::checkNow()
{
    const AwaitGuard guard(this, [] { return true; });
    // Cleared before the request, so a failed check leaves neither an old release nor an old
    // package behind.
    m_release.reset();
    m_downloaded.reset();
    setStatus(updateCheckingText());
    auto found = co_await m_updates.client().check();
    if (!guard.alive())
        co_return;
    m_release = std::move(found);
    setStatus(m_release ? updateFoundStatusText(m_release->version()) : updateUpToDateText());
}

QCoro::Task<void> UpdateTileFlow::_download(SoftwareUpdateRelease release)
{
    return _run([this, release = std::move(release)] { return downloadNow(release); });
}

QCoro::Task<void> UpdateTileFlow::downloadNow(SoftwareUpdateRelease release)
{
    const AwaitGuard guard(this, [] { return true; });
    setStatus(updateDownloadingText());
    auto cancellation = std::make_shared<SoftwareUpdateDownloadCancellation>();
    m_cancellation = cancellation;
    // The client outlives every tile, so the download may finish after the
    // tile is gone; the package is then not wanted any more.
    const SoftwareUpdates &updates = m_updates;
    // Takes what it needs as parameters and reads none of the tile's members, so it can finish
    // after the tile is destroyed. Progress goes through the QPointer, which is null by then.
    auto downloaded = co_await settle([](const SoftwareUpdates &updates, SoftwareUpdateRelease release,
                                         std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation,
                                         QPointer<UpdateTileFlow> tile) -> QCoro::Task<DownloadedSoftwareUpdate> {
        const QString directory = co_await updates.storageDirectory();
        co_return co_await updates.client().download(std::move(release), directory, std::move(cancellation),
                                                     [tile](qint64 received, qint64 total) {
                                                         if (tile)
                                                             tile->_onProgress(received, total);
                                                     });
    }(updates, std::move(release), cancellation, QPointer(this)));
    if (!guard.alive()) {
        if (downloaded.ok())
            co_await downloaded.value().discard();
        co_return;
    }
    m_cancellation.reset();
    downloaded.rethrow();
    m_downloaded = std::move(downloaded.value());
    setStatus(updateDownloadedText());
}

void UpdateTileFlow::_onProgress(qint64 received, qint64 total)
{
    // An unchanged fraction returns early, so reports that would not move the bar cause no
    // changed().
    const std::optional<double> next = nextShownProgress(m_progress, received, total);
    if (next == m_progress)
        return;
    m_progress = next;
    emit changed();
}

bool UpdateTileFlow::connectionBusy() const
{
    const VpnState &state = m_updates.state();
    return state.connecting() || state.connection().switchingTunnel()
        || state.connection().phase() == ConnectionPhase::stopping;
}

QCoro::Task<void> UpdateTileFlow::_install(DownloadedSoftwareUpdate downloaded)
{
    const AwaitGuard guard(this, [] { return true; });
    if (connectionBusy()) {
        setStatus(updateWaitForConnectionText());
        co_return;
    }
    // The tile is not busy while the question is open, so another action may have started by the
    // time it is answered; the install is then dropped.
    const bool agreed = co_await m_confirm(downloaded.release().version());
    if (!guard.alive() || !agreed || m_busy)
        co_return;
    co_await _run([this, downloaded = std::move(downloaded)] { return installNow(downloaded); });
}

QCoro::Task<void> UpdateTileFlow::installNow(DownloadedSoftwareUpdate downloaded)
{
    setStatus(updateInstallingText());
    // The client state and the update client outlive the tile, and nothing
    // below touches the tile: once the hand-over has begun it runs to its
    // end even if the tile goes.
    const SoftwareUpdates &updates = m_updates;
    // Installing comes first: if it throws, the steps below are skipped and neither the node tests
    // nor the connection are stopped. The relaunch step must be ready before requireExit, since
    // the process ends there.
    const WindowsUpdateInstallation installation = co_await updates.install(std::move(downloaded));
    co_await updates.state().stopMeasurements();
    co_await updates.state().disconnect();
    co_await installation.relaunchAfterExit();
    updates.requireExit();
}

} // namespace tavrin
