/*
 * Works out the client's own version afresh on each call; when the build names a version file, one
 * that cannot be opened or starts with a blank line yields the built-in version.
 */
#include "update/running_version.h"

#include <build_settings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace tavrin {

QString runningClientVersion()
{
    const QString builtIn = QString::fromUtf8(build::clientVersion);
    const QString versionFile = QString::fromUtf8(build::demoVersionFile);
    if (versionFile.isEmpty())
        return builtIn;
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(versionFile));
    if (!file.open(QIODevice::ReadOnly))
        return builtIn;
    const QString named = QString::fromUtf8(file.readLine()).trimmed();
    return named.isEmpty() ? builtIn : named;
}

} // namespace tavrin
