/*
 * Locates the storage directory, reads a store's file with a size bound and replaces a file
 * through a temporary directory beside it. replaceByRename only moves replaceByRenameNow onto a
 * worker thread; code already on one calls the latter directly.
 */
#include "client_directory.h"

#include <model/failures/storage_failure.h>
#include <model/texts/storage_texts.h>

#include <platform/durable_file.h>
#include <platform/local_app_data.h>
#include <support/secure_random.h>
#include <support/worker.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavrin {

QCoro::Task<QString> clientStorageDirectory()
{
    const auto root = platform::localAppDataRoot();
    if (!root)
        throw StorageFailure(noLocalAppDataText());
    co_return platform::storageDirectoryBelow(*root);
}

std::optional<QByteArray> readStoreFile(const QString &path, qsizetype limit)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StorageFailure(unreadableFileText(path));
    // With a limit of 1024, a result of 1025 bytes means too large. The content is then cut off,
    // so the caller must compare the size before parsing.
    QByteArray content = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw StorageFailure(unreadableFileText(path));
    return content;
}

void replaceByRenameNow(const QString &target, const QString &tempPrefix, const QString &innerName,
                        const QByteArray &content, const std::function<bool()> &renameIf)
{
    const QDir parent = QFileInfo(target).absoluteDir();
    // A store may write before anything else created the directory.
    platform::createStorageDirectory(parent.path());
    QString temporary;
    for (int attempt = 0; attempt < 8 && temporary.isEmpty(); ++attempt) {
        // mkdir fails on an existing name, so two writes never share a directory; a clash draws
        // another suffix, up to 8 times.
        const QString name = tempPrefix + QString::fromLatin1(secureRandomBytes(6).toHex());
        if (parent.mkdir(name))
            temporary = parent.filePath(name);
    }
    if (temporary.isEmpty())
        throw StorageFailure(noTemporaryDirectoryText());

    const QString inner = QDir(temporary).filePath(innerName);
    // Held back so that both removals below run before the caller sees the failure.
    std::exception_ptr failure;
    try {
        platform::writeDurably(inner, content);
        if (!renameIf || renameIf())
            platform::renameOver(inner, target);
    } catch (...) {
        failure = std::current_exception();
    }
    // The file goes first because rmdir removes only an empty directory. After a successful rename
    // there is nothing left to remove here.
    QFile::remove(inner);
    QDir().rmdir(temporary);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> replaceByRename(QString target, QString tempPrefix, QString innerName, QByteArray content)
{
    co_await onWorker([=] { replaceByRenameNow(target, tempPrefix, innerName, content); });
}

} // namespace tavrin
