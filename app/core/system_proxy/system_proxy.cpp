#include "system_proxy.h"

#include <model/failures/core_failure.h>
#include <model/texts/storage_texts.h>
#include <model/texts/system_proxy_texts.h>

#include <model/failures/storage_failure.h>
#include <platform/wininet_notification.h>
#include <support/await_guard.h>
#include <support/native_call_pool.h>
#include <support/process_runner.h>
#include <support/race.h>
#include <support/worker.h>

#include <QFile>
#include <QRegularExpression>

namespace tavrin {

namespace {

// The WinINet worker outlived its limit; it finishes on its own.
struct NotifyAbandoned {};

void removeJournal(const QString &journal)
{
    if (!QFile::remove(journal) && QFile::exists(journal))
        throw CoreFailure(journalNotRemovedText());
}

bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// The endpoint a left-over journal may still be serving: the script server
// of the earlier run when its address is still set, or its manual proxy when
// that is still set and switched on.
std::optional<QString> journalEndpoint(const nlohmann::ordered_json &json, const ProxySettings &snapshot)
{
    static const QRegularExpression pacAddress(
        QRegularExpression::anchoredPattern(QStringLiteral("http://127\\.0\\.0\\.1:([0-9]{1,5})/quorvel\\.pac")));
    if (!json.is_object())
        return std::nullopt;
    const auto pac = json.find("pac");
    if (pac != json.end() && pac->is_string()) {
        const QString address = QString::fromStdString(pac->get<std::string>());
        const auto match = pacAddress.match(address);
        if (snapshot.pac == address && match.hasMatch())
            return QStringLiteral("127.0.0.1:") + match.captured(1);
    }
    const auto target = json.find("target");
    if (target != json.end() && target->is_string()) {
        const QString address = QString::fromStdString(target->get<std::string>());
        if (snapshot.server == address && _manualEnabled(snapshot.enabled))
            return address;
    }
    return std::nullopt;
}

} // namespace

WindowsProxy::WindowsProxy(Clock &clock, QString storageDirectory, platform::SystemTools tools, RefusalProbe isRefused,
                           platform::ProcessIdentity self)
    : m_clock(clock), m_storageDirectory(std::move(storageDirectory)), m_environment(std::move(tools.environment)),
      m_isRefused(isRefused ? std::move(isRefused) : connectionRefusedProbe(clock)), m_self(self),
      m_regPath(tools.below({QStringLiteral("reg.exe")}))
{
}

WindowsProxy::~WindowsProxy() = default;

QString WindowsProxy::_journal() const
{
    // Without a storage directory there is nowhere to journal, so nothing
    // may be changed.
    if (m_storageDirectory.isEmpty())
        throw StorageFailure(noLocalAppDataText());
    return proxyJournalPath(m_storageDirectory);
}

QCoro::Task<WindowsProxy::RegistryRun> WindowsProxy::_runRegistry(QStringList arguments)
{
    ProcessOutput output;
    try {
        output =
            co_await runProcess(m_clock, ProcessLaunch{m_regPath, arguments, m_environment, {}}, registryToolLimit);
    } catch (const ProcessFailure &failure) {
        if (failure.kind == ProcessFailure::Kind::timedOut)
            throw CoreFailure(proxySettingsTimedOutText());
        // A reg.exe that cannot start answers like one that failed; the
        // caller judges a non-zero code.
        co_return RegistryRun{-1, {}};
    }
    co_return RegistryRun{output.crashed ? -1 : output.exitCode, QString::fromLocal8Bit(output.standardOutput)};
}

QCoro::Task<ProxySettings> WindowsProxy::_settings()
{
    const RegistryRun run = co_await _runRegistry({QStringLiteral("query"), internetSettingsKey});
    if (run.exitCode != 0)
        throw CoreFailure(proxySettingsUnreadableText());
    ProxySettings settings = parseProxySettings(run.output);
    // Only a value the listing shows can be there; each is asked for alone,
    // where no other value's data can pass for it.
    for (const QString &name : {proxyEnableName, proxyServerName, autoConfigUrlName}) {
        if (!settings.value(name))
            continue;
        const RegistryRun single =
            co_await _runRegistry({QStringLiteral("query"), internetSettingsKey, QStringLiteral("/v"), name});
        confirmProxyValue(settings, name, single.exitCode == 0 ? std::optional(single.output) : std::nullopt);
    }
    co_return settings;
}

QCoro::Task<void> WindowsProxy::_write(QString name, std::optional<QString> value)
{
    if (value) {
        const QString type = name == proxyEnableName ? QStringLiteral("REG_DWORD") : QStringLiteral("REG_SZ");
        const RegistryRun run =
            co_await _runRegistry({QStringLiteral("add"), internetSettingsKey, QStringLiteral("/v"), name,
                                   QStringLiteral("/t"), type, QStringLiteral("/d"), *value, QStringLiteral("/f")});
        if (run.exitCode != 0)
            throw CoreFailure(proxySettingsUnwritableText());
        co_return;
    }
    const ProxySettings current = co_await _settings();
    if (!current.value(name))
        co_return;
    const RegistryRun run = co_await _runRegistry(
        {QStringLiteral("delete"), internetSettingsKey, QStringLiteral("/v"), name, QStringLiteral("/f")});
    if (run.exitCode != 0)
        throw CoreFailure(proxySettingsUnrestorableText());
}

QCoro::Task<void> WindowsProxy::_notify()
{
    try {
        co_await withTimeout(m_clock, winInetNotifyLimit,
                             onWorker(nativeCallPool(), [] { platform::_notifyWinInet(); }),
                             [] { return std::make_exception_ptr(NotifyAbandoned{}); });
    } catch (const NotifyAbandoned &) {
        // The registry already holds the new values; programs that missed
        // the notification read them on their next start.
    }
}

QCoro::Task<bool> WindowsProxy::_isInactive(std::optional<QString> value)
{
    const bool inactive = co_await windowsManualProxyIsInactive(m_clock, std::move(value), m_isRefused);
    co_return inactive;
}

QCoro::Task<WindowsProxy::Prepared> WindowsProxy::_prepare(QString journal)
{
    ProxySettings settings = co_await _settings();
    if (QFile::exists(journal)) {
        co_await _recoverInactiveJournal(journal, settings);
        settings = co_await _settings();
    }
    if (hasText(settings.pac))
        throw CoreFailure(foreignPacScriptText());
    if (!_manualEnabled(settings.enabled))
        co_return Prepared{settings, false};
    const bool inactive = co_await _isInactive(settings.server);
    if (!inactive)
        throw CoreFailure(foreignProxyInUseText());
    const ProxySettings again = co_await _settings();
    if (again != settings)
        throw CoreFailure(proxySettingsChangedText());
    // The dead proxy is switched off only after the journal is written, and
    // the journal records it as off, so a restore leaves it off.
    settings.enabled = QStringLiteral("0x0");
    settings.inexact.remove(proxyEnableName);
    co_return Prepared{settings, true};
}

QCoro::Task<void> WindowsProxy::_writeJournal(QString journal, ProxyJournal content)
{
    try {
        co_await writeProxyJournal(journal, content);
    } catch (const StorageFailure &failure) {
        throw CoreFailure(failure.message);
    }
}

QCoro::Task<void> WindowsProxy::enable(quint16 port)
{
    const QString journal = _journal();
    const Prepared prepared = co_await _prepare(journal);
    const ProxySettings &settings = prepared.settings;
    if (settings.server && settings.server->contains(u'@'))
        throw CoreFailure(sensitiveProxySettingsText());
    // Restoring writes these two back as the journal holds them; a value
    // that did not read back exactly would come back changed.
    if (settings.inexact.contains(proxyServerName) || settings.inexact.contains(proxyEnableName))
        throw CoreFailure(inexactProxySettingsText());
    if (QFile::exists(journal))
        throw CoreFailure(manualProxyLeftoverText());
    const ManualJournal content{QStringLiteral("127.0.0.1:%1").arg(port), settings.server, settings.enabled, m_self};
    const auto switched = co_await settle(_switchManual(journal, content));
    if (!switched.ok())
        co_await settle(restore());
    switched.rethrow();
}

QCoro::Task<void> WindowsProxy::_switchManual(QString journal, ManualJournal content)
{
    co_await _writeJournal(journal, content);
    co_await _write(proxyServerName, content.target);
    co_await _write(proxyEnableName, QStringLiteral("1"));
    co_await _notify();
}

QCoro::Task<void> WindowsProxy::enablePac(quint16 port)
{
    const QString journal = _journal();
    const Prepared prepared = co_await _prepare(journal);
    const std::optional<QString> previous = prepared.settings.pac;
    if (prepared.settings.inexact.contains(autoConfigUrlName))
        throw CoreFailure(inexactProxySettingsText());
    if (QFile::exists(journal))
        throw CoreFailure(pacProxyLeftoverText());
    m_pacServer = std::make_unique<PacServer>(m_clock, port);
    const PacJournal content{m_pacServer->scriptAddress(), previous, m_self};
    const auto switched = co_await settle(_switchPac(journal, content, prepared.switchOff));
    if (!switched.ok())
        co_await settle(restore());
    switched.rethrow();
}

QCoro::Task<void> WindowsProxy::_switchPac(QString journal, PacJournal content, bool switchOff)
{
    co_await _writeJournal(journal, content);
    if (switchOff)
        co_await _write(proxyEnableName, QStringLiteral("0"));
    co_await _write(autoConfigUrlName, content.pac);
    co_await _notify();
}

QCoro::Task<void> WindowsProxy::restore()
{
    // The script server goes first, also when the undo then fails: its
    // descriptors are free for reg.exe and the journal, and a script that
    // is no longer served leaves the browser going direct.
    if (m_pacServer) {
        m_pacServer->close();
        m_pacServer.reset();
    }
    co_await _restoreSettings(std::nullopt);
}

QCoro::Task<void> WindowsProxy::_restoreSettings(std::optional<ProxySettings> expected)
{
    const QString journal = _journal();
    if (!QFile::exists(journal))
        co_return;
    const nlohmann::ordered_json json = co_await readProxyJournalJson(journal);
    const ProxySettings current = co_await _settings();
    if (expected && current != *expected)
        throw CoreFailure(proxySettingsChangedText());
    const ProxyJournal recorded = proxyJournalFromJson(json);
    if (const auto *pac = std::get_if<PacJournal>(&recorded)) {
        if (current.pac == pac->pac) {
            co_await _write(autoConfigUrlName, pac->previous);
            co_await _notify();
        }
    } else {
        const auto &manual = std::get<ManualJournal>(recorded);
        if (current.server == manual.target) {
            if (current.enabled == QStringLiteral("0x1")) {
                const auto flag = manual.enabled ? std::optional(enableFlagData(*manual.enabled)) : std::nullopt;
                co_await _write(proxyEnableName, flag);
            }
            co_await _write(proxyServerName, manual.previous);
            co_await _notify();
        }
    }
    removeJournal(journal);
}

QCoro::Task<void> WindowsProxy::_recoverInactiveJournal(QString journal, ProxySettings snapshot)
{
    const nlohmann::ordered_json json = co_await readProxyJournalJson(journal);
    const std::optional<QString> endpoint = journalEndpoint(json, snapshot);
    if (endpoint) {
        const bool served = co_await _stillServed(json, *endpoint);
        if (served)
            throw CoreFailure(recordedPortInUseText());
    }
    co_await _restoreSettings(snapshot);
}

QCoro::Task<bool> WindowsProxy::_stillServed(nlohmann::ordered_json json, QString endpoint)
{
    // Another process's journal: whoever accepts on its port now, the
    // endpoint is that run's only while that very process runs. The owner's
    // id alone could have been handed to a later process.
    const std::optional<platform::ProcessIdentity> owner = journalOwner(json);
    if (owner && *owner != m_self)
        co_return platform::processRuns(*owner);
    const bool inactive = co_await _isInactive(endpoint);
    co_return !inactive;
}

QCoro::Task<void> WindowsProxy::recoverInactive()
{
    const QString journal = _journal();
    if (!QFile::exists(journal))
        co_return;
    const ProxySettings snapshot = co_await _settings();
    co_await _recoverInactiveJournal(journal, snapshot);
}

bool WindowsProxy::hasJournal() const
{
    return !m_storageDirectory.isEmpty() && QFile::exists(proxyJournalPath(m_storageDirectory));
}

QCoro::Task<bool> WindowsProxy::hasEnabledProxy()
{
    const ProxySettings settings = co_await _settings();
    co_return _manualEnabled(settings.enabled) || hasText(settings.pac);
}

QCoro::Task<void> WindowsProxy::checkAvailable()
{
    const ProxySettings settings = co_await _settings();
    if (hasText(settings.pac) || !_manualEnabled(settings.enabled))
        co_return;
    const bool inactive = co_await _isInactive(settings.server);
    if (!inactive)
        throw CoreFailure(foreignProxyInUseText());
}

std::unique_ptr<WindowsProxy> createSystemProxy(Clock &clock, QString storageDirectory)
{
    return std::make_unique<WindowsProxy>(clock, std::move(storageDirectory));
}

} // namespace tavrin
