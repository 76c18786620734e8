#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <stdexcept>

namespace tavrin::release {

// Why a release could not be made; its text names what to fix.
struct ReleaseFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a release's signed metadata says about it.
struct ReleaseDescription {
    QString origin;  // the update origin the package is published below
    QString version; // release form, "0.4.18+45"
    QString notes;
    QDateTime issuedAt;
    QDateTime expiresAt;
};

// The package's file name for `version`: "tavrin-windows-x64-0.4.18+45.zip".
QString packageFileName(const QString &version);

// Writes every file below `buildFolder` into a new zip archive at
// `zipPath`, each at its path relative to the folder, with Debian's zip.
// Throws ReleaseFailure unless the folder holds every file the update script
// expects at its root, or when the archive cannot be written.
void writePackage(const QString &buildFolder, const QString &zipPath);

// The metadata the update origin serves for the package at `zipPath`:
// its size, SHA-256 and address below the origin, signed with the Ed25519
// private key in PEM form `privateKeyPem`. Throws ReleaseFailure for a key
// that is not an Ed25519 private key, an unreadable package or a
// description the client would refuse (no HTTPS origin, a version without
// the release form, an expiry not after the issue or more
// than 30 days after it).
QByteArray signedMetadata(const ReleaseDescription &description, const QString &zipPath,
                          const QByteArray &privateKeyPem);

} // namespace tavrin::release
