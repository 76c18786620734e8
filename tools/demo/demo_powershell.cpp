// The demo's Windows PowerShell: placed where the demo client looks for it
// below SystemRoot, it does on Linux what the update script
// (tool/windows_update.ps1) does on Windows, for real, so a newcomer sees
// the client install its next version and come back as it. It never reads
// the script it is given; it acts on the same arguments and environment.
//
//   -Action Install -Release V -ArchivePath P -ArchiveSize N -Digest D
//       checks the package's size and SHA-256, unpacks it (Debian's unzip)
//       into TAVRIN_UPDATE_STAGED_FOLDER, checks the files of
//       TAVRIN_UPDATE_FILES ("|"-separated, the client first) and prints
//       "INSTALLED " and the SHA-256 of the staged client.
//   -Action Relaunch -Release V -Digest D -ParentId PID -ReadyPath P
//       writes "READY", waits for the client to exit, checks the staged
//       client, renames TAVRIN_UPDATE_INSTALL_FOLDER to
//       TAVRIN_UPDATE_PREVIOUS_FOLDER and the staged folder into its place,
//       starts the new client and, when that exits with a failure within the
//       start check, swaps back and starts the previous one.
//
// TAVRIN_DEMO_UPDATE_JOURNAL (optional): a file it appends one JSON line to
//   per step (demo_update_journal.h), so the demo knows
//   which client runs after a relaunch and a test can follow the steps; the
//   "relaunching" line holds the registry stand-in's proxy values
//   (TAVRIN_REG_STORE) as they were when the step began.
// TAVRIN_DEMO_CLIENT_LOG (optional): where a started client's output goes;
//   by then the client that started this step, and read its output, is gone.

#include "demo_update_journal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A client that exits with a failure within this time counts as one that
// cannot start, as in the update script.
constexpr int startCheckMs = 10000;
// The client exits as soon as it read READY; one still running after this
// is stuck, and its installation is left as it is, as in the update script.
constexpr int parentExitMs = 60000;

struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString argumentAfter(const QStringList &arguments, const QString &name)
{
    const qsizetype index = arguments.indexOf(name);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

QString required(const char *variable)
{
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        throw StepFailure(std::string("the client did not name ") + variable);
    return value;
}

// What the client named for the update: the folders and the files.
struct Update {
    QString installed = required("TAVRIN_UPDATE_INSTALL_FOLDER");
    QString staged = required("TAVRIN_UPDATE_STAGED_FOLDER");
    QString previous = required("TAVRIN_UPDATE_PREVIOUS_FOLDER");
    QStringList files = required("TAVRIN_UPDATE_FILES").split(u'|', Qt::SkipEmptyParts);

    QString clientIn(const QString &folder) const { return QDir(folder).filePath(files.constFirst()); }
};

QString sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw StepFailure("cannot read " + path.toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

void install(const QStringList &arguments)
{
    const Update update;
    const QString archive = argumentAfter(arguments, QStringLiteral("-ArchivePath"));
    if (QFileInfo(archive).size() != argumentAfter(arguments, QStringLiteral("-ArchiveSize")).toLongLong())
        throw StepFailure("the package has the wrong size");
    if (sha256Of(archive) != argumentAfter(arguments, QStringLiteral("-Digest")))
        throw StepFailure("the package has the wrong digest");
    QDir(update.staged).removeRecursively();
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), update.staged});
    if (!unzip.waitForFinished(120000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        throw StepFailure("the package cannot be unpacked");
    for (const QString &file : update.files) {
        if (!QFileInfo(QDir(update.staged).filePath(file)).isFile())
            throw StepFailure("the package has no " + file.toStdString());
    }
    tavrin::demo::appendUpdateStep(QStringLiteral("installed"), {{QStringLiteral("folder"), update.staged}});
    std::printf("INSTALLED %s\n", qPrintable(sha256Of(update.clientIn(update.staged))));
}

// The registry stand-in's values, as the client left them.
QJsonObject proxyValues()
{
    QFile store(qEnvironmentVariable("TAVRIN_REG_STORE"));
    if (!store.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("values")).toObject();
}

void writeReady(const QString &path)
{
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write("READY") != 5 || !file.flush())
        throw StepFailure("cannot write the readiness file");
    file.close();
    // Appears whole: the client reads it while it waits.
    if (std::rename(qPrintable(file.fileName()), qPrintable(path)) != 0)
        throw StepFailure("cannot write the readiness file");
}

void waitForExit(pid_t pid)
{
    for (int waited = 0; tavrin::demo::processRunning(pid); waited += 20) {
        if (waited >= parentExitMs)
            throw StepFailure("the client did not exit");
        QThread::msleep(20);
    }
}

// One attempt: Linux holds no lock on an exited program's files, where the
// script on Windows retries for a while.
void rename(const QString &from, const QString &to)
{
    if (!QDir().rename(from, to))
        throw StepFailure("cannot rename " + from.toStdString() + " to " + to.toStdString());
}

// Starts the client of `folder`; true when it is still running after the
// start check, or ended without a failure.
bool startClient(const Update &update, const QString &folder)
{
    const QByteArray program = QFile::encodeName(update.clientIn(folder));
    const QByteArray log =
        QFile::encodeName(qEnvironmentVariable("TAVRIN_DEMO_CLIENT_LOG", QStringLiteral("/dev/null")));
    const QByteArray directory = QFile::encodeName(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        const int output = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        if (::chdir(directory.constData()) == 0)
            ::execl(program.constData(), program.constData(), nullptr);
        ::_exit(127);
    }
    if (child < 0)
        return false;
    tavrin::demo::appendUpdateStep(QStringLiteral("started"),
                                   {{QStringLiteral("client"), child}, {QStringLiteral("folder"), folder}});
    for (int waited = 0; waited < startCheckMs; waited += 50) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            tavrin::demo::appendUpdateStep(
                QStringLiteral("ended"), {{QStringLiteral("client"), child}, {QStringLiteral("succeeded"), succeeded}});
            return succeeded;
        }
        QThread::msleep(50);
    }
    return true;
}

void relaunch(const QStringList &arguments)
{
    const Update update;
    tavrin::demo::appendUpdateStep(QStringLiteral("relaunching"), {{QStringLiteral("proxy"), proxyValues()}});
    writeReady(argumentAfter(arguments, QStringLiteral("-ReadyPath")));
    waitForExit(argumentAfter(arguments, QStringLiteral("-ParentId")).toInt());
    try {
        if (sha256Of(update.clientIn(update.staged)) != argumentAfter(arguments, QStringLiteral("-Digest")))
            throw StepFailure("the staged client is not the installed one");
        QDir(update.previous).removeRecursively();
        rename(update.installed, update.previous);
        try {
            rename(update.staged, update.installed);
        } catch (const StepFailure &) {
            rename(update.previous, update.installed);
            throw;
        }
    } catch (const StepFailure &) {
        // Nothing was swapped: the client that just exited comes back.
        startClient(update, update.installed);
        throw;
    }
    tavrin::demo::appendUpdateStep(QStringLiteral("swapped"));
    if (startClient(update, update.installed))
        return;
    rename(update.installed, update.staged);
    rename(update.previous, update.installed);
    tavrin::demo::appendUpdateStep(QStringLiteral("restored"));
    startClient(update, update.installed);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString action = argumentAfter(arguments, QStringLiteral("-Action"));
    if (action == QLatin1String("Relaunch")) {
        // The client that reads this step's output exits while it runs.
        std::signal(SIGPIPE, SIG_IGN);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
    }
    try {
        if (action == QLatin1String("Install"))
            install(arguments);
        else if (action == QLatin1String("Relaunch"))
            relaunch(arguments);
        else
            throw StepFailure("no such action");
        return 0;
    } catch (const StepFailure &failure) {
        tavrin::demo::appendUpdateStep(QStringLiteral("failed"),
                                       {{QStringLiteral("reason"), QString::fromStdString(failure.what())}});
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
