#pragma once

#include "update/downloaded_software_update.h"

#include <platform/system_tools.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tavrin {

class SoftwareUpdateClient;

// The update script among the module's resources. PowerShell 5.1 reads a
// script without a byte order mark in the system's code page, so the file
// on disk gets one.
inline constexpr char windowsUpdateScriptAsset[] = ":/tool/windows_update.ps1";

// How long the install step may run before it is killed and the install
// fails. Unpacking and hashing the largest package takes a minute or two on a
// slow disk; a step that hangs must not keep the update busy for ever.
inline constexpr Milliseconds installStepLimit{10 * 60 * 1000};

// How long the relaunch step has to say it is ready, and how often the
// client looks.
inline constexpr Milliseconds relaunchReadyLimit{15000};
inline constexpr Milliseconds relaunchReadyPoll{100};

// The client's files the script expects in a package, the client's own
// executable first: its SHA-256 is the installed digest.
QStringList windowsInstalledFiles();

// What both update steps run with: the clock of the readiness wait, where
// PowerShell is found and the environment it is started with (which must
// name SystemRoot), and the folder of the running installation, which the
// relaunch step replaces. The clock must outlive every installation made
// with it.
struct WindowsUpdateContext {
    Clock *clock = nullptr;
    platform::SystemTools tools;
    QString installFolder;
};

// A package the install step unpacked and checked beside the running
// installation, ready to take its place once the client has exited.
class WindowsUpdateInstallation {
public:
    // The installation whose update script is the absolute path `script`.
    // Throws SoftwareUpdateFailure with the install-failed text unless
    // `installedDigest` is 64 lower-case hexadecimal digits.
    static WindowsUpdateInstallation create(QString script, QString version, QString installedDigest,
                                            WindowsUpdateContext context);

    const QString &script() const { return m_script; }
    const QString &version() const { return m_version; }
    const QString &installedDigest() const { return m_installedDigest; }

    // Starts the relaunch step, which waits for this process to exit and
    // then starts the installed version, and returns once it says it is
    // ready; the caller must then end the process promptly. The step is
    // not tied to the client and is never killed after that. Throws
    // SoftwareUpdateFailure: SystemRoot missing, the step cannot be started
    // or its readiness not read (the step is killed), it exits before it is
    // ready, or it is not ready within relaunchReadyLimit (it is killed).
    QCoro::Task<void> relaunchAfterExit() const;

private:
    WindowsUpdateInstallation(QString script, QString version, QString installedDigest, WindowsUpdateContext context)
        : m_script(std::move(script)), m_version(std::move(version)), m_installedDigest(std::move(installedDigest)),
          m_context(std::move(context))
    {
    }

    static QCoro::Task<void> relaunch(WindowsUpdateInstallation installation);

    QString m_script;
    QString m_version;
    QString m_installedDigest;
    WindowsUpdateContext m_context;
};

// The PowerShell executable in `tools`' directory. Throws
// SoftwareUpdateFailure with the PowerShell-missing text when their
// environment's SystemRoot is unset or empty.
QString _windowsPowerShell(const platform::SystemTools &tools);

// The arguments both steps start PowerShell with, before their own: a
// hidden, non-interactive run of `script` and nothing else.
QStringList _windowsScriptArgs(const QString &script);

// Writes the update script into a new "windows-updater-" folder of the
// package's staging folder and runs its install step on the package, which
// unpacks and checks it without touching the running installation. Throws
// SoftwareUpdateFailure: every failure of client._requireCurrent, SystemRoot
// missing (after the script was written), the script not written or
// PowerShell not started, and a step that fails or reports no installed
// digest. Whatever fails, the staging folder keeps what was written.
QCoro::Task<WindowsUpdateInstallation> installWindows(const SoftwareUpdateClient &client,
                                                      DownloadedSoftwareUpdate update, WindowsUpdateContext context);

} // namespace tavrin
