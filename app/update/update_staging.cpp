#include "update/update_staging.h"

#include <support/worker.h>

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>

namespace tavrin {
namespace {

// The staging folders this process made and has not removed: downloads in
// flight and downloaded packages not yet installed or discarded. A folder is
// made and marked under the lock, and the clean-up lists and compares under
// it, so it never sees a new folder before its mark.
struct OwnedStaging {
    QMutex lock;
    QSet<QString> paths;
};

OwnedStaging &ownedStaging()
{
    static OwnedStaging owned;
    return owned;
}

QString updatesFolder(const QString &storageDirectory)
{
    return QDir(storageDirectory).absoluteFilePath(QStringLiteral("updates"));
}

// The staging folders in `updates` that no download of this process owns.
QStringList abandonedStaging(const QString &updates)
{
    const QDir folder(updates);
    OwnedStaging &owned = ownedStaging();
    const QMutexLocker locked(&owned.lock);
    // Never through a link: removing it recursively would empty its target.
    const QStringList names = folder.entryList({QLatin1String(updateStagingPrefix) + u'*'},
                                               QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    QStringList abandoned;
    for (const QString &name : names) {
        const QString path = QDir::cleanPath(folder.absoluteFilePath(name));
        if (!owned.paths.contains(path))
            abandoned.append(path);
    }
    return abandoned;
}

} // namespace

std::optional<QString> createUpdateStaging(const QString &storageDirectory)
{
    const QString updates = updatesFolder(storageDirectory);
    if (!QDir().mkpath(updates))
        return std::nullopt;
    OwnedStaging &owned = ownedStaging();
    const QMutexLocker locked(&owned.lock);
    // mkdtemp: a name nobody else holds, and mode 0700 on POSIX.
    QTemporaryDir staging(updates + u'/' + QLatin1String(updateStagingPrefix) + QStringLiteral("XXXXXX"));
    if (!staging.isValid())
        return std::nullopt;
    staging.setAutoRemove(false);
    const QString path = QDir::cleanPath(staging.path());
    owned.paths.insert(path);
    return path;
}

QCoro::Task<void> removeUpdateStaging(QString directory)
{
    co_await onWorker([directory = std::move(directory)] {
        QDir(directory).removeRecursively();
        OwnedStaging &owned = ownedStaging();
        const QMutexLocker locked(&owned.lock);
        owned.paths.remove(QDir::cleanPath(directory));
    });
}

QCoro::Task<void> removeAbandonedUpdateStaging(QString storageDirectory)
{
    co_await onWorker([updates = updatesFolder(std::move(storageDirectory))] {
        // Names are never reused, so a folder found abandoned stays so while
        // it is removed outside the lock.
        for (const QString &path : abandonedStaging(updates))
            QDir(path).removeRecursively();
    });
}

} // namespace tavrin
