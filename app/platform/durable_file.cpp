#include "durable_file.h"

#include "native_file.h"
#include <model/storage_failure.h>

namespace tavrin::platform {

namespace {

[[noreturn]] void fail(const QString &what, const QString &path)
{
    throw StorageFailure(what + QStringLiteral("：") + path);
}

} // namespace

void writeDurably(const QString &path, const QByteArray &content)
{
    if (!writeFileDurably(path.toStdU16String(), content.constData(), std::size_t(content.size())))
        fail(QStringLiteral("无法写入文件"), path);
}

void renameOver(const QString &from, const QString &to)
{
    if (!replaceFile(from.toStdU16String(), to.toStdU16String()))
        fail(QStringLiteral("无法替换文件"), to);
}

void createStorageDirectory(const QString &path)
{
    if (!createPrivateDirectory(path.toStdU16String()))
        fail(QStringLiteral("无法创建存储目录"), path);
}

} // namespace tavrin::platform
