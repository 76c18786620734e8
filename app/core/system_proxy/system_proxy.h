#pragma once

#include "pac_server.h"
#include "proxy_journal.h"
#include "proxy_liveness.h"
#include "proxy_settings.h"

#include <platform/system_tools.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tavrin {

inline constexpr Milliseconds registryToolLimit{2000};
inline constexpr Milliseconds winInetNotifyLimit{2000};

// The key under the current user's hive that holds the WinINet proxy values.
inline const QString internetSettingsKey =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// Switches the current user's WinINet proxy to the client's local proxy and
// back, only through reg.exe. Before any change it writes an ownership
// journal in the storage directory; restoring follows the journal alone and
// only undoes a value that still holds what this client wrote. A live proxy
// of another program is refused, never taken over. The journal names the
// client process that wrote it, so that a later run tells "that run still
// serves its port" from "another program took the dead run's port". Every failure is a
// CoreFailure with the text the user sees. The owner keeps the object alive
// while an operation runs; operations are not run concurrently.
class WindowsProxy {
public:
    // `tools` say where reg.exe is and what it runs with; `isRefused` probes
    // loopback ports (by default a real connection attempt on `clock`);
    // `self` is the owner its journals name.
    WindowsProxy(Clock &clock, QString storageDirectory, platform::SystemTools tools = platform::SystemTools::system(),
                 RefusalProbe isRefused = {}, platform::ProcessIdentity self = platform::currentProcessIdentity());
    ~WindowsProxy();
    WindowsProxy(const WindowsProxy &) = delete;
    WindowsProxy &operator=(const WindowsProxy &) = delete;

    // Sets the manual proxy "127.0.0.1:<port>" (the core's local HTTP port).
    // A failure after the journal was written restores first, then throws.
    QCoro::Task<void> enable(quint16 port);
    // Serves a script that sends everything to "127.0.0.1:<port>" and points
    // AutoConfigURL at it; fails like enable().
    QCoro::Task<void> enablePac(quint16 port);
    // Stops the script server, then undoes what the journal records.
    QCoro::Task<void> restore();
    // Undoes a journal an earlier run left behind, once that run no longer
    // serves the endpoint it set: its process has ended (a journal naming
    // its owner), or nothing accepts on the port (one from an older build,
    // or from this process).
    QCoro::Task<void> recoverInactive();
    // Whether a journal records a change that this client, in this run or an
    // earlier one, may still have to undo.
    bool hasJournal() const;
    // Whether a manual proxy is switched on or any script address is set.
    QCoro::Task<bool> hasEnabledProxy();
    // Fails when another program's live manual proxy is configured.
    QCoro::Task<void> checkAvailable();

    // The reg.exe every read and write runs.
    const QString &regPath() const { return m_regPath; }
    // The script server while PAC mode is on, else null.
    const PacServer *pacServer() const { return m_pacServer.get(); }

private:
    struct RegistryRun {
        int exitCode = 0;
        QString output;
    };
    // The snapshot to record, and whether a dead manual proxy found
    // switched on is to be switched off.
    struct Prepared {
        ProxySettings settings;
        bool switchOff = false;
    };

    QString _journal() const;
    QCoro::Task<RegistryRun> _runRegistry(QStringList arguments);
    QCoro::Task<ProxySettings> _settings();
    QCoro::Task<void> _write(QString name, std::optional<QString> value);
    QCoro::Task<void> _notify();
    QCoro::Task<Prepared> _prepare(QString journal);
    QCoro::Task<void> _writeJournal(QString journal, ProxyJournal content);
    QCoro::Task<void> _switchManual(QString journal, ManualJournal content);
    QCoro::Task<void> _switchPac(QString journal, PacJournal content, bool switchOff);
    QCoro::Task<void> _restoreSettings(std::optional<ProxySettings> expected);
    QCoro::Task<void> _recoverInactiveJournal(QString journal, ProxySettings snapshot);
    QCoro::Task<bool> _isInactive(std::optional<QString> value);
    QCoro::Task<bool> _stillServed(nlohmann::ordered_json json, QString endpoint);

    Clock &m_clock;
    QString m_storageDirectory;
    QProcessEnvironment m_environment;
    RefusalProbe m_isRefused;
    platform::ProcessIdentity m_self;
    QString m_regPath;
    std::unique_ptr<PacServer> m_pacServer;
};

// The writer the connection driver holds, on `clock`, journalling into
// `storageDirectory`, with the system's reg.exe and loopback probe.
std::unique_ptr<WindowsProxy> createSystemProxy(Clock &clock, QString storageDirectory);

} // namespace tavrin
