#pragma once

#include <QCoroTask>
#include <QString>

namespace tavrin {

// The SHA-256 digests (64 hexadecimal digits) the core's files must have.
struct CoreDigests {
    QString xray;
    QString wintun;
    QString geosite;
    QString geoip;
};

// Where the core and its companion files lie and what they must hash to.
// Production takes only the client's own directory and the digests pinned
// at build time; nothing the user or the environment sets can point the
// client at another core.
class CoreInstallation {
public:
    CoreInstallation(QString directory, CoreDigests pinned);
    // The directory of the running client executable and the build's digests.
    static CoreInstallation besideClient();

    const QString &directory() const { return m_directory; }

    // The core's absolute path once it exists and matches its digest, hashed
    // off the event loop. Throws CoreFailure for a missing or altered core
    // (also when the build pins no digest), std::runtime_error when unreadable.
    QCoro::Task<QString> findExecutable() const;
    // Both routing databases exist and match. Same failures as above.
    QCoro::Task<void> verifyGeoAssets() const;
    // The TUN driver library exists and matches a digest the build pinned.
    QCoro::Task<void> verifyWintun() const;

private:
    QString m_directory;
    CoreDigests m_pinned;
};

} // namespace tavrin
