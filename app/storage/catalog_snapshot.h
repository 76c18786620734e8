#pragma once

#include <model/node_entry.h>
#include <model/session.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// The last fetched catalog, as it was when it was fetched.
struct CatalogSnapshot {
    QList<NodeEntry> nodes;
    QDateTime savedAt; // when the catalog was fetched, UTC
};

// Keeps the last catalog of a remembered session on disk, reduced to the
// fields that describe a node, so the catalog page has something to show
// before the controller answers. A snapshot is handed back only for the same
// controller origin, device and session token; the token itself never reaches
// the file, only a digest binding the three together.
//
// Writes are not queued here (the caller runs one at a time); instead every
// store carries a write version, and a sign-out that cancels pending writes
// wins over a save still in flight: no save started earlier can recreate the
// file unless its rename had already happened.
class CatalogSnapshotStore {
public:
    // Points inside a save, on the worker thread, where a test can step in to
    // race a sign-out against the write.
    enum class WriteStep {
        temporaryFileWritten, // flushed, rename not yet decided
        renameDecided,        // the save is still current and is about to rename
    };
    using WriteProbe = std::function<void(WriteStep)>;

    explicit CatalogSnapshotStore(WriteProbe probe = {});

    // Fails with StorageFailure on file-system errors. An encoding over the
    // size limit is silently not written and leaves the previous file alone.
    QCoro::Task<void> save(QString origin, QString deviceId, Session session, CatalogSnapshot snapshot) const;

    // None for an expired session, a missing, oversized, damaged or foreign
    // file. Never deletes the file. Fails only on file-system errors.
    QCoro::Task<std::optional<CatalogSnapshot>> read(QString origin, QString deviceId, Session session,
                                                     QDateTime nowUtc) const;

    // Cancels pending writes, then deletes the file.
    QCoro::Task<void> clear() const;

    // Makes every save already started abandon its write.
    void cancelPendingWrites() const;

    // Base64url (padded) SHA-256 of the compact JSON array [origin, deviceId, token].
    static QString scopeOf(const QString &origin, const QString &deviceId, const QString &token);

private:
    struct Shared;
    // Held by the store and by every write in flight, so a write that outlives
    // the store still has its version and lock. Also what lets a const store
    // cancel its writes.
    std::shared_ptr<Shared> m_shared;
};

} // namespace tavrin
