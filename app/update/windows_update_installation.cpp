#include "update/windows_update_installation.h"

#include "update/software_update_client.h"

#include <core/xray/core_adapter.h>
#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>
#include <support/await_guard.h>
#include <support/child_process.h>
#include <support/process_runner.h>
#include <support/race.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

namespace {

const QRegularExpression &digestPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern;
}

// A new folder in `parent` whose name begins with `prefix`, kept when the
// client ends; empty when it cannot be made.
QString createUniqueFolder(const QString &parent, const QString &prefix)
{
    QTemporaryDir folder(parent + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        return {};
    folder.setAutoRemove(false);
    return folder.path();
}

// Writes the byte order mark and the script asset to the new file `path`;
// false when any of it fails.
bool writeUpdateScript(const QString &path)
{
    QFile asset(QString::fromLatin1(windowsUpdateScriptAsset));
    if (!asset.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = QByteArrayLiteral("\xEF\xBB\xBF") + asset.readAll();
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = script.write(content) == content.size() && script.flush();
    script.close();
    return written && script.error() == QFileDevice::NoError;
}

// The script file in a new "windows-updater-" folder of `staging`. Throws
// SoftwareUpdateFailure with the prepare-failed text.
QString writeScriptFolder(const QString &staging)
{
    const QString folder = createUniqueFolder(staging, QStringLiteral("windows-updater-"));
    const QString script = folder + QStringLiteral("/windows-update.ps1");
    if (folder.isEmpty() || !writeUpdateScript(script))
        throw SoftwareUpdateFailure(updateInstallPrepareFailedText());
    return script;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The values the script acts on besides its arguments. The folder names are
// the client's decision, so the script never derives a path of its own.
QProcessEnvironment scriptEnvironment(const WindowsUpdateContext &context)
{
    QProcessEnvironment environment = context.tools.environment;
    const QString folder = QDir::cleanPath(context.installFolder);
    environment.insert(QStringLiteral("TAVRIN_UPDATE_INSTALL_FOLDER"), native(folder));
    environment.insert(QStringLiteral("TAVRIN_UPDATE_STAGED_FOLDER"), native(folder + QStringLiteral(".update")));
    environment.insert(QStringLiteral("TAVRIN_UPDATE_PREVIOUS_FOLDER"), native(folder + QStringLiteral(".previous")));
    environment.insert(QStringLiteral("TAVRIN_UPDATE_FILES"), windowsInstalledFiles().join(u'|'));
    return environment;
}

QStringList installArguments(const SoftwareUpdateRelease &release, const QString &package)
{
    return {QStringLiteral("-Action"),      QStringLiteral("Install"),
            QStringLiteral("-Release"),     release.version(),
            QStringLiteral("-ArchivePath"), native(package),
            QStringLiteral("-ArchiveSize"), QString::number(release.size()),
            QStringLiteral("-Digest"),      release.sha256()};
}

// The digits of the first "INSTALLED <digest>" line of the install step's
// output.
std::optional<QString> reportedDigest(const QByteArray &output)
{
    static const QRegularExpression line(QStringLiteral("^INSTALLED ([0-9a-f]{64})\\r?$"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// The readiness file's content: empty while it does not exist, none when it
// exists but cannot be read.
std::optional<QByteArray> readinessOf(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Keeps a ready relaunch step's process object for the rest of the client's
// life: destroying it would kill the step, which has to outlive the client.
// Held from a global on purpose, so that no destructor runs at exit.
void keepUntilExit(std::unique_ptr<ChildProcess> process)
{
    static auto *kept = new std::vector<std::unique_ptr<ChildProcess>>();
    kept->push_back(std::move(process));
}

// Waits for `process` to say it is ready in `readyPath`: nothing when it
// is, else the text to fail with. The step's exit is looked at first, so
// one that said it is ready and ended at once is not taken as ready.
QCoro::Task<std::optional<QString>> waitUntilReady(Clock &clock, ChildProcess &process, QString readyPath)
{
    const Milliseconds started = clock.elapsed();
    while (!process.hasExited()) {
        if (clock.elapsed() - started >= relaunchReadyLimit)
            co_return updateRelaunchTimeoutText();
        const auto readiness = readinessOf(readyPath);
        if (!readiness)
            co_return updateRelaunchStartFailedText();
        if (*readiness == "READY")
            co_return std::nullopt;
        co_await clock.sleep(relaunchReadyPoll);
    }
    co_return updateRelaunchExitedText();
}

} // namespace

QStringList windowsInstalledFiles()
{
    return {QStringLiteral("tavrin.exe"), QString::fromLatin1(coreExecutableFile), QString::fromLatin1(coreGeoipFile),
            QString::fromLatin1(coreGeositeFile)};
}

WindowsUpdateInstallation WindowsUpdateInstallation::create(QString script, QString version, QString installedDigest,
                                                            WindowsUpdateContext context)
{
    if (!digestPattern().match(installedDigest).hasMatch())
        throw SoftwareUpdateFailure(updateInstallFailedText());
    return WindowsUpdateInstallation(std::move(script), std::move(version), std::move(installedDigest),
                                     std::move(context));
}

QCoro::Task<void> WindowsUpdateInstallation::relaunchAfterExit() const
{
    return relaunch(*this);
}

QCoro::Task<void> WindowsUpdateInstallation::relaunch(WindowsUpdateInstallation installation)
{
    Clock &clock = *installation.m_context.clock;
    const QString folder =
        createUniqueFolder(QFileInfo(installation.m_script).absolutePath(), QStringLiteral("relaunch-"));
    if (folder.isEmpty())
        throw SoftwareUpdateFailure(updateRelaunchStartFailedText());
    const QString readyPath = folder + QStringLiteral("/ready.txt");
    ProcessLaunch launch{_windowsPowerShell(installation.m_context.tools),
                         _windowsScriptArgs(installation.m_script),
                         scriptEnvironment(installation.m_context),
                         {}};
    launch.arguments << QStringLiteral("-Action") << QStringLiteral("Relaunch") << QStringLiteral("-Release")
                     << installation.m_version << QStringLiteral("-Digest") << installation.m_installedDigest
                     << QStringLiteral("-ParentId") << QString::number(QCoreApplication::applicationPid())
                     << QStringLiteral("-ReadyPath") << native(readyPath);
    launch.keepStandardOutput = false;
    launch.outlivesClient = true;

    auto process = std::make_unique<ChildProcess>(std::move(launch));
    const auto start = co_await settle(process->start());
    if (!start.ok())
        throw SoftwareUpdateFailure(updateRelaunchStartFailedText());
    const auto failure = co_await waitUntilReady(clock, *process, readyPath);
    if (!failure) {
        keepUntilExit(std::move(process));
        co_return;
    }
    if (!process->hasExited())
        co_await process->kill(clock, killConfirmLimit);
    throw SoftwareUpdateFailure(*failure);
}

QString _windowsPowerShell(const platform::SystemTools &tools)
{
    if (tools.environment.value(QStringLiteral("SystemRoot")).isEmpty())
        throw SoftwareUpdateFailure(updatePowerShellMissingText());
    // The update step is found where the system keeps it, not where the
    // environment says, like every other system tool the client runs.
    return tools.below({QStringLiteral("WindowsPowerShell"), QStringLiteral("v1.0"), QStringLiteral("powershell.exe")});
}

QStringList _windowsScriptArgs(const QString &script)
{
    return {QStringLiteral("-NoLogo"),      QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
            QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),     QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"),       QStringLiteral("-File"),      native(script)};
}

QCoro::Task<WindowsUpdateInstallation> installWindows(const SoftwareUpdateClient &client,
                                                      DownloadedSoftwareUpdate update, WindowsUpdateContext context)
{
    // `client` is used before the first suspension only, while the caller's
    // reference still holds.
    client._requireCurrent(update.release());
    const QString package = QFileInfo(update.package()).absoluteFilePath();
    const QString script = writeScriptFolder(update.stagingDirectory());
    ChildProcess process(ProcessLaunch{_windowsPowerShell(context.tools),
                                       _windowsScriptArgs(script) + installArguments(update.release(), package),
                                       scriptEnvironment(context),
                                       {}});
    const auto start = co_await settle(process.start());
    if (!start.ok())
        throw SoftwareUpdateFailure(updateInstallPrepareFailedText());
    Clock &clock = *context.clock;
    auto ended = co_await settle(withTimeout(clock, installStepLimit, process.exited(), [] {
        return std::make_exception_ptr(std::runtime_error("the install step did not end in time"));
    }));
    if (!ended.ok()) {
        co_await process.kill(clock, killConfirmLimit);
        throw SoftwareUpdateFailure(updateInstallFailedText());
    }
    const ProcessExit exit = ended.value();
    const auto digest = reportedDigest(process.takeStandardOutput());
    if (exit.crashed || exit.exitCode != 0 || !digest)
        throw SoftwareUpdateFailure(updateInstallFailedText());
    co_return WindowsUpdateInstallation::create(script, update.release().version(), *digest, std::move(context));
}

QCoro::Task<WindowsUpdateInstallation> SoftwareUpdateClient::installWindows(DownloadedSoftwareUpdate update,
                                                                            QProcessEnvironment environment) const
{
    return tavrin::installWindows(*this, std::move(update),
                                  WindowsUpdateContext{&m_clock, platform::SystemTools::system(std::move(environment)),
                                                       QCoreApplication::applicationDirPath()});
}

} // namespace tavrin
