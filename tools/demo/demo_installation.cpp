/*
 * Lays out client folders under the Windows file names, for the demo's first installation and for
 * the next version that DemoService packages. Both go through writeClientFolder, and the first
 * name in windowsInstalledFiles stands for the client program throughout.
 */
#include "demo_installation.h"

#include <update/windows_update_installation.h>

#include <build_settings.h>

#include <QDir>
#include <QFile>

#include <filesystem>
#include <stdexcept>

namespace tavrin::demo {

namespace {

// A hard link where the file system allows one, which costs nothing and is
// safe: the update renames folders and writes new files, never changes one.
void placeFile(const QString &from, const QString &to)
{
    // With an error code the link call reports failure instead of throwing, so the copy gets its
    // turn. QFile::copy does not overwrite, so an existing target ends in the exception.
    std::error_code error;
    std::filesystem::create_hard_link(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                                      error);
    if (error && !QFile::copy(from, to))
        throw std::runtime_error("demo: cannot place " + to.toStdString());
}

} // namespace

QString clientProgramIn(const QString &folder)
{
    return QDir(folder).filePath(windowsInstalledFiles().constFirst());
}

void writeClientFolder(const QString &folder, const QString &version)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("demo: cannot make " + folder.toStdString());
    const QDir client(QStringLiteral(TAVRIN_CLIENT_DIRECTORY));
    // The build's program has another name than the installed one, so it is placed apart; the
    // remaining files keep theirs.
    placeFile(client.filePath(QStringLiteral("tavrin")), clientProgramIn(folder));
    for (const QString &file : windowsInstalledFiles().mid(1))
        placeFile(client.filePath(file), QDir(folder).filePath(file));
    if (version.isEmpty())
        return;
    QFile named(QDir(folder).filePath(QString::fromUtf8(build::demoVersionFile)));
    if (!named.open(QIODevice::WriteOnly) || named.write(version.toUtf8() + '\n') <= 0)
        throw std::runtime_error("demo: cannot name the version in " + folder.toStdString());
}

QString installDemoClient(const QString &home)
{
    const QString folder = QDir(home).filePath(QStringLiteral("client"));
    writeClientFolder(folder);
    return folder;
}

} // namespace tavrin::demo
