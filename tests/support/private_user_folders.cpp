// Linked into every test executable: before any test runs, the per-user
// folders the client reads and writes (the storage directory below
// LOCALAPPDATA or the XDG data home, the session key below the XDG
// configuration home, and HOME, which both fall back to) are pointed into one
// temporary directory of this process, removed when it ends. No test can
// then read, change or delete a file of the user who runs it, whatever it
// forgets to set up itself. Without that directory the tests do not start.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>

namespace {

void pointUserFoldersIntoScratch()
{
    static QTemporaryDir scratch;
    if (!scratch.isValid())
        qFatal("No temporary directory for the tests' user folders: %s", qPrintable(scratch.errorString()));
    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"},
        {"LOCALAPPDATA", "local"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = scratch.filePath(QString::fromLatin1(name));
        if (!QDir().mkpath(path) || !qputenv(variable, QFile::encodeName(path)))
            qFatal("Cannot point %s into the tests' temporary directory", variable);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(pointUserFoldersIntoScratch)
