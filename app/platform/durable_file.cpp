/*
 * Passes each storage operation to a native file function, with paths as UTF-16 and content as a
 * pointer plus byte count, and turns a false result into a StorageFailure that names the path.
 */
#include "durable_file.h"

#include "native_file.h"
#include <model/failures/storage_failure.h>
#include <model/texts/storage_texts.h>

namespace tavrin::platform {

void writeDurably(const QString &path, const QByteArray &content)
{
    if (!writeFileDurably(path.toStdU16String(), content.constData(), std::size_t(content.size())))
        throw StorageFailure(unwritableFileText(path));
}

void renameOver(const QString &from, const QString &to)
{
    // The failure names `to`, the file that was not replaced.
    if (!replaceFile(from.toStdU16String(), to.toStdU16String()))
        throw StorageFailure(unreplaceableFileText(to));
}

void createStorageDirectory(const QString &path)
{
    if (!createPrivateDirectory(path.toStdU16String()))
        throw StorageFailure(storageDirectoryText(path));
}

} // namespace tavrin::platform
