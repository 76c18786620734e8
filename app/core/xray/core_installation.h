#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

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
// client at another core. A file that matched is not hashed again while its
// size and times stay as they were when it matched; copies of an
// installation share that memory.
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
    // How many files this installation and its copies have hashed so far.
    int digestsComputed() const { return m_verified->digestsComputed; }

private:
    // What a file looked like on disk; writing or replacing it changes one
    // of these (the change time cannot be set back by the writer; Qt's
    // metadata change time is the write time on Windows, so it is read from
    // the system).
    struct FileStamp {
        qint64 size = -1;
        QDateTime modified;
        std::optional<std::int64_t> changed;
        QDateTime born;
        bool operator==(const FileStamp &) const = default;
    };
    struct Verified {
        QHash<QString, FileStamp> matched; // by path, as each file last matched
        int digestsComputed = 0;
    };
    enum class FileCheck { matches, missing, differs };

    static FileStamp stampOf(const QString &path);
    static QCoro::Task<FileCheck> checkFile(std::shared_ptr<Verified> verified, QString path, QString pinned);

    QString m_directory;
    CoreDigests m_pinned;
    std::shared_ptr<Verified> m_verified = std::make_shared<Verified>();
};

} // namespace tavrin
