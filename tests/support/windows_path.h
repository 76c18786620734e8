#pragma once

#include <QDir>
#include <QString>

namespace tavrin::test {

// `path` in the form two paths are compared in on this system: Windows
// takes either separator and ignores case, so there both are folded away.
inline QString comparablePath(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::cleanPath(QDir::fromNativeSeparators(path)).toCaseFolded();
#else
    return QDir::cleanPath(path);
#endif
}

} // namespace tavrin::test
