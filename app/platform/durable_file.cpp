#include "durable_file.h"

#include "storage_failure.h"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace tavrin::platform {

namespace {

[[noreturn]] void fail(const QString &what, const QString &path)
{
    throw StorageFailure(what + QStringLiteral("：") + path);
}

} // namespace

void writeDurably(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("无法写入文件"), path);
    if (file.write(content) != content.size() || !file.flush())
        fail(QStringLiteral("无法写入文件"), path);
#ifdef _WIN32
    const bool synced = FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced)
        fail(QStringLiteral("无法写入文件"), path);
}

void renameOver(const QString &from, const QString &to)
{
#ifdef _WIN32
    const bool renamed = MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                                     reinterpret_cast<const wchar_t *>(to.utf16()),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    const bool renamed = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    if (!renamed)
        fail(QStringLiteral("无法替换文件"), to);
}

} // namespace tavrin::platform
