#pragma once

#include <model/software_update_release.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// How the client decides, from the bytes alone, whether the update origin
// published an authentic, current release newer than the running build.
namespace tavrin {

// The most bytes of release metadata the client reads.
inline constexpr qsizetype maxMetadataBytes = 16384;
// The longest signed validity a release may have, in seconds (30 days); the
// release command refuses to sign a longer one.
inline constexpr qint64 longestReleaseValidity = 30LL * 86400;

// What metadata is checked against besides its own bytes.
struct ReleaseTrust {
    QString publicKeyText;  // the built-in Ed25519 key, base64url
    QString currentVersion; // the running build's version
    QDateTime nowUtc;
};

// The path below the update origin where the metadata of `platform` lives.
QString releaseMetadataPath(const QString &platform);

// True when `candidate` is newer than `current` (isNewerRelease). Throws
// SoftwareUpdateFailure with the metadata-invalid text when either is not a
// release version.
bool isNewerVersion(const QString &candidate, const QString &current);

// Verifies the metadata body `bytes` that `source`, the update origin,
// served for `platform`. Answers the release when it is newer than the
// running build, none when it is not. Throws SoftwareUpdateFailure with the
// signature text when the key is unusable or the signature does not verify,
// the expired text when the signed validity has ended, and the
// metadata-invalid text for every other broken rule: source, size, UTF-8,
// JSON, base64url, a missing or mistyped field, a time stamp without zone, a
// version, the package address, digest or size, notes, the issue time more
// than 300 s ahead or a validity that is not positive or over 30 days.
std::optional<SoftwareUpdateRelease> verifySoftwareUpdateMetadata(const QByteArray &bytes, const QUrl &source,
                                                                  const QString &platform, const ReleaseTrust &trust);

} // namespace tavrin
