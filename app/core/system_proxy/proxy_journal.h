#pragma once

#include <platform/process_identity.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <variant>

namespace tavrin {

// What this client set as the manual proxy, and what to put back.
struct ManualJournal {
    QString target;                                 // "127.0.0.1:<port>"
    std::optional<QString> previous;                // ProxyServer before, none when absent
    std::optional<QString> enabled;                 // ProxyEnable to restore: "0x0", "0x1" or none
    std::optional<platform::ProcessIdentity> owner; // the client process that switched; none from older builds
    bool operator==(const ManualJournal &) const = default;
};

// The script address this client set, and the AutoConfigURL before it.
struct PacJournal {
    QString pac;                                    // "http://127.0.0.1:<port>/quorvel.pac"
    std::optional<QString> previous;                // none (absent) or empty
    std::optional<platform::ProcessIdentity> owner; // as in ManualJournal
    bool operator==(const PacJournal &) const = default;
};

using ProxyJournal = std::variant<ManualJournal, PacJournal>;

// The journal file in `storageDirectory`; the journal exists exactly while
// this client may have a registry change to undo.
QString proxyJournalPath(const QString &storageDirectory);

// The journal as stored: one compact JSON object, keys in a fixed order; the
// owner, when known, follows as "ownerPid" and "ownerStarted" (added after
// the fields older builds read, which they ignore).
QByteArray encodeProxyJournal(const ProxyJournal &journal);

// Writes the journal to "<path>.new", flushes it to disk and renames it over
// `path` (creating the directory first), so a reader never sees half a file.
// Throws StorageFailure.
QCoro::Task<void> writeProxyJournal(QString path, ProxyJournal journal);

// The largest journal read; ours are a few hundred bytes.
inline constexpr std::size_t proxyJournalLimit = 65536;

// The JSON value stored at `path`, read on a worker without waiting on
// anything but a regular file. Throws CoreFailure: journalCorruptText when it
// is not JSON or longer than proxyJournalLimit (the file is left as it is),
// another text when it cannot be read or is not a regular file.
QCoro::Task<nlohmann::ordered_json> readProxyJournalJson(QString path);

// The owner a journal records: none when it names none (an older build
// wrote it) or its owner fields are malformed.
std::optional<platform::ProcessIdentity> journalOwner(const nlohmann::ordered_json &json);

// A decoded journal of either shape, its owner fields included. Throws CoreFailure naming the shape
// that is malformed; the caller then changes nothing.
ProxyJournal proxyJournalFromJson(const nlohmann::ordered_json &json);

// The DWORD text reg.exe's /d takes for a recorded ProxyEnable ("0x1" -> "1").
QString enableFlagData(const QString &recorded);

} // namespace tavrin
