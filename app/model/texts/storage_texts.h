#pragma once

#include <QString>

namespace tavrin {

// These name the file a store failed on; they travel in a storage failure's
// detail.

// LOCALAPPDATA is missing or empty, so no store has a place.
inline QString noLocalAppDataText()
{
    return QStringLiteral("本机 LOCALAPPDATA 不可用");
}

// A store's private temporary folder could not be made.
inline QString noTemporaryDirectoryText()
{
    return QStringLiteral("无法在存储目录中创建临时目录");
}

// A store could not read `path`.
inline QString unreadableFileText(const QString &path)
{
    return QStringLiteral("无法读取文件：") + path;
}

// A store could not write `path` durably.
inline QString unwritableFileText(const QString &path)
{
    return QStringLiteral("无法写入文件：") + path;
}

// A store could not put its new file in place of `path`.
inline QString unreplaceableFileText(const QString &path)
{
    return QStringLiteral("无法替换文件：") + path;
}

// A store could not remove `path`.
inline QString undeletableFileText(const QString &path)
{
    return QStringLiteral("无法删除文件：") + path;
}

// The private folder `path` could not be made.
inline QString storageDirectoryText(const QString &path)
{
    return QStringLiteral("无法创建存储目录：") + path;
}

} // namespace tavrin
