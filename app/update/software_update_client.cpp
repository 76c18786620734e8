/*
 * Fetches release metadata, has it verified with this client's key, version and clock time, and
 * starts downloads. A check reads the body under a size and a time limit and turns transport
 * errors into user texts. The download is given this client so that it can call _requireCurrent,
 * which tests a release obtained earlier against the present time.
 */
#include "software_update_client.h"

#include "release_artifact.h"
#include "release_verification.h"
#include "update_transport.h"
#include <model/failures/software_update_failure.h>
#include <model/https_url.h>
#include <model/release_version.h>
#include <model/texts/update_texts.h>

#include <QScopeGuard>

namespace tavrin {

// The clock is held by reference and must outlive the client.
SoftwareUpdateClient::SoftwareUpdateClient(Clock &clock, const QString &origin, QString publicKey,
                                           QString currentVersion)
    : m_clock(clock), m_origin(origin.trimmed(), QUrl::StrictMode), m_publicKey(std::move(publicKey)),
      m_currentVersion(std::move(currentVersion))
{
}

bool SoftwareUpdateClient::supported() const
{
    return ReleaseVersion::parse(m_currentVersion) && isHttpsUrl(m_origin);
}

QCoro::Task<std::optional<SoftwareUpdateRelease>> SoftwareUpdateClient::check()
{
    if (!supported())
        throw SoftwareUpdateFailure(updateUnsupportedText());
    QByteArray body;
    try {
        body = co_await readMetadata(m_origin.resolved(QUrl(releaseMetadataPath(QLatin1String(windowsPlatform)))));
    } catch (const HttpTimeout &) {
        throw SoftwareUpdateFailure(updateTimeoutText());
    } catch (const HttpTransportError &) {
        throw SoftwareUpdateFailure(updateNetworkText());
    }
    co_return verifySoftwareUpdateMetadata(body, m_origin, QLatin1String(windowsPlatform));
}

QCoro::Task<QByteArray> SoftwareUpdateClient::readMetadata(QUrl url)
{
    // The order of these locals matters: the exchange is destroyed first, then the guard closes
    // the client, then the client is released.
    const auto client = updateHttpClient(m_clock);
    // Forcibly: whatever the outcome, no connection outlives the check.
    const auto close = qScopeGuard([&client] { client->forceClose(); });
    const auto exchange = co_await updateGet(*client, std::move(url));
    if (exchange->status() == 404 || exchange->status() == 410)
        throw SoftwareUpdateFailure(updateNotPublishedText());
    requireUpdateOk(*exchange);
    bool declared = false;
    // toLongLong sets the flag, so it must be read second. Without a readable length this test
    // passes and the loop below enforces the limit.
    if (exchange->header("content-length").toLongLong(&declared) > maxMetadataBytes && declared)
        throw SoftwareUpdateFailure(updateMetadataTooLargeText());

    const Milliseconds started = m_clock.elapsed();
    QByteArray body;
    while (const auto chunk = co_await exchange->nextChunk(updateTransferLimit)) {
        // Each chunk is awaited with the full limit again, so the total is measured here;
        // otherwise a slowly trickling body could go on far longer.
        if (m_clock.elapsed() - started > updateTransferLimit)
            throw HttpTimeout(HttpStage::body);
        // Tested before appending, so the collected body never exceeds the limit.
        if (body.size() + chunk->size() > maxMetadataBytes)
            throw SoftwareUpdateFailure(updateMetadataTooLargeText());
        body += *chunk;
    }
    co_return body;
}

std::optional<SoftwareUpdateRelease> SoftwareUpdateClient::verifySoftwareUpdateMetadata(const QByteArray &bytes,
                                                                                        const QUrl &source,
                                                                                        const QString &platform) const
{
    // The qualified name is needed, as the plain one would find this method itself.
    return tavrin::verifySoftwareUpdateMetadata(bytes, source, platform,
                                                ReleaseTrust{m_publicKey, m_currentVersion, m_clock.now().toUTC()});
}

bool SoftwareUpdateClient::_isNewerVersion(const QString &version) const
{
    return isNewerVersion(version, m_currentVersion);
}

void SoftwareUpdateClient::_requireCurrent(const SoftwareUpdateRelease &release) const
{
    // supported() comes first: with a running version that does not parse, _isNewerVersion would
    // throw the metadata-invalid text instead of the mismatch one.
    const bool applies = supported() && release.platform() == QLatin1String(windowsPlatform)
        && sameOrigin(release.source(), m_origin) && _isNewerVersion(release.version());
    if (!applies)
        throw SoftwareUpdateFailure(updateReleaseMismatchText());
    if (release.expiresAt() <= m_clock.now())
        throw SoftwareUpdateFailure(updateReleaseExpiredText());
}

QCoro::Task<DownloadedSoftwareUpdate>
SoftwareUpdateClient::download(SoftwareUpdateRelease release, QString directory,
                               std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation,
                               DownloadProgress onProgress) const
{
    // The returned task refers to this client and its clock until it ends.
    return downloadSoftwareUpdate(*this, m_clock, std::move(release), std::move(directory), std::move(cancellation),
                                  std::move(onProgress));
}

} // namespace tavrin
