#include "update/software_update_download.h"

#include "update/package_transfer.h"
#include "update/package_verification.h"
#include "update/release_artifact.h"
#include "update/software_update_client.h"
#include "update/update_staging.h"
#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>
#include <support/await_guard.h>
#include <support/worker.h>

#include <QDir>
#include <QFile>

#include <array>

namespace tavrin {
namespace {

const char partFileName[] = "download.part";

void requireNotCancelled(const SoftwareUpdateDownloadCancellation &cancellation)
{
    if (cancellation.cancelled())
        throw SoftwareUpdateFailure(updateDownloadCancelledText());
}

// What the user is told about `failure`; the transport's own failures say
// "cancelled" when the user's cancel is what broke them.
[[noreturn]] void throwAsUserFailure(const std::exception_ptr &failure, bool cancelled)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTimeout &) {
        throw SoftwareUpdateFailure(cancelled ? updateDownloadCancelledText() : updateDownloadTimeoutText());
    } catch (const HttpTransportError &) {
        throw SoftwareUpdateFailure(cancelled ? updateDownloadCancelledText() : updateDownloadNetworkText());
    } catch (const PackageTransferError &) {
        throw SoftwareUpdateFailure(cancelled ? updateDownloadCancelledText() : updateDownloadNetworkText());
    }
}

// The two halves of a split download, as they stand.
struct SplitState {
    std::shared_ptr<DownloadAttempt> attempt;
    std::array<qint64, 2> received{};
    std::exception_ptr kept; // the first failure of either half
};

// Runs one half; its failure is kept, if it is the first, and stops the
// other half too. Never throws.
QCoro::Task<void> guardHalf(QCoro::Task<void> half, std::shared_ptr<SplitState> state)
{
    const Outcome<void> outcome = co_await settle(std::move(half));
    if (outcome.ok())
        co_return;
    if (!state->kept)
        state->kept = outcome.failure();
    state->attempt->cancel();
}

// Creates or empties the file at `path`, on a worker. The halves then fill
// it in place, the second from its offset on, with a hole before it until
// the first catches up.
QCoro::Task<void> emptyPackageFile(QString path)
{
    co_await onWorker([path = std::move(path)] {
        QFile package(path);
        if (!package.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw SoftwareUpdateFailure(updateSaveFailedText());
    });
}

// The split download; false when a half was answered with the whole
// package, and the caller falls back to one whole-file transfer.
QCoro::Task<bool> downloadHalves(Clock &clock, Milliseconds started, SoftwareUpdateRelease release, QString path,
                                 DownloadProgress onProgress,
                                 std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation)
{
    requireNotCancelled(*cancellation);
    const auto state = std::make_shared<SplitState>();
    state->attempt = std::make_shared<DownloadAttempt>(clock, started);
    cancellation->setAttempt(state->attempt);
    const qint64 size = release.size();
    const qint64 half = size / 2;
    const auto reporter = [state, onProgress, size](std::size_t which) {
        return [state, onProgress, size, which](qint64 received) {
            state->received[which] = received;
            onProgress(state->received[0] + state->received[1], size);
        };
    };
    // Both halves write into the one file, each at its own offsets: the
    // second half is never copied after the first.
    co_await emptyPackageFile(path);
    // Both start at once: a task runs until its first wait when it is made.
    QCoro::Task<void> head = guardHalf(downloadPart(release, path, state->attempt, 0, half, reporter(0), true), state);
    QCoro::Task<void> tail =
        guardHalf(downloadPart(release, path, state->attempt, half, size, reporter(1), true), state);
    co_await std::move(head);
    co_await std::move(tail);

    requireNotCancelled(*cancellation);
    if (!state->kept)
        co_return true;
    try {
        std::rethrow_exception(state->kept);
    } catch (const RangeUnavailable &) {
    }
    onProgress(0, size);
    co_return false;
}

QCoro::Task<DownloadedSoftwareUpdate>
downloadIntoStaging(const SoftwareUpdateClient &client, Clock &clock, SoftwareUpdateRelease release, QString directory,
                    QString staging, std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation,
                    DownloadProgress onProgress)
{
    co_await removeAbandonedUpdateStaging(directory);
    const QString part = QDir(staging).filePath(QLatin1String(partFileName));
    co_await downloadArtifact(clock, release, part, onProgress, cancellation);
    requireNotCancelled(*cancellation);
    co_await verifySoftwareUpdateFile(part, release);
    requireNotCancelled(*cancellation);
    // The signed metadata may have expired during a long download.
    client._requireCurrent(release);
    const QString package = QDir(staging).filePath(QStringLiteral("QuorvelVPN-") + release.version()
                                                   + artifactExtension(release.platform()));
    if (!QFile::rename(part, package))
        throw SoftwareUpdateFailure(updateSaveFailedText());
    requireNotCancelled(*cancellation);
    co_return DownloadedSoftwareUpdate::create(std::move(release), package);
}

} // namespace

QCoro::Task<void> downloadArtifact(Clock &clock, SoftwareUpdateRelease release, QString path,
                                   DownloadProgress onProgress,
                                   std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation)
{
    const Milliseconds started = clock.elapsed();
    const qint64 size = release.size();
    if (size >= splitDownloadThreshold) {
        const bool complete = co_await downloadHalves(clock, started, release, path, onProgress, cancellation);
        if (complete)
            co_return;
    }
    requireNotCancelled(*cancellation);
    const auto attempt = std::make_shared<DownloadAttempt>(clock, started);
    cancellation->setAttempt(attempt);
    co_await downloadPart(
        std::move(release), std::move(path), attempt, 0, size,
        [onProgress, size](qint64 received) { onProgress(received, size); }, false);
}

QCoro::Task<DownloadedSoftwareUpdate>
downloadSoftwareUpdate(const SoftwareUpdateClient &client, Clock &clock, SoftwareUpdateRelease release,
                       QString directory, std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation,
                       DownloadProgress onProgress)
{
    // Refuses every platform but this one's, an iPhone link among them.
    client._requireCurrent(release);
    requireNotCancelled(*cancellation);
    const std::optional<QString> staging = createUpdateStaging(directory);
    if (!staging)
        throw SoftwareUpdateFailure(updateSaveFailedText());
    Outcome<DownloadedSoftwareUpdate> outcome = co_await settle(
        downloadIntoStaging(client, clock, std::move(release), directory, *staging, cancellation, onProgress));
    cancellation->setAttempt(nullptr);
    if (outcome.ok())
        co_return std::move(outcome.value());
    co_await removeUpdateStaging(*staging);
    throwAsUserFailure(outcome.failure(), cancellation->cancelled());
}

} // namespace tavrin
