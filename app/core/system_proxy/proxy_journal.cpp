#include "proxy_journal.h"

#include <model/failures/core_failure.h>
#include <model/texts/system_proxy_texts.h>

#include <model/bounded_json.h>
#include <platform/durable_file.h>
#include <platform/native_file.h>
#include <support/worker.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tavrin {

namespace {

nlohmann::ordered_json optionalText(const std::optional<QString> &text)
{
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

QString textOf(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A key that is absent or null gives none; a text gives itself; anything
// else is malformed.
bool readOptionalText(const nlohmann::ordered_json &object, const char *key, std::optional<QString> &out)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    out = textOf(*found);
    return true;
}

// Both owner fields or neither.
bool readOwner(const nlohmann::ordered_json &json, std::optional<platform::ProcessIdentity> &out)
{
    out = journalOwner(json);
    return out || (!json.contains("ownerPid") && !json.contains("ownerStarted"));
}

void writeOwner(nlohmann::ordered_json &json, const std::optional<platform::ProcessIdentity> &owner)
{
    if (owner) {
        json["ownerPid"] = owner->pid;
        json["ownerStarted"] = owner->started;
    }
}

PacJournal pacFromJson(const nlohmann::ordered_json &json)
{
    static const QRegularExpression address(
        QRegularExpression::anchoredPattern(QStringLiteral("http://127\\.0\\.0\\.1:[0-9]{1,5}/quorvel\\.pac")));
    const auto &pac = json.at("pac");
    PacJournal journal;
    if (!pac.is_string() || !address.match(journal.pac = textOf(pac)).hasMatch()
        || !readOptionalText(json, "previous", journal.previous) || (journal.previous && !journal.previous->isEmpty())
        || !readOwner(json, journal.owner))
        throw CoreFailure(pacJournalBrokenText());
    return journal;
}

ManualJournal manualFromJson(const nlohmann::ordered_json &json)
{
    static const QRegularExpression targetPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("127\\.0\\.0\\.1:[0-9]{1,5}")));
    const auto target = json.find("target");
    if (target == json.end() || !target->is_string() || !targetPattern.match(textOf(*target)).hasMatch())
        throw CoreFailure(manualJournalBrokenText());
    ManualJournal journal{textOf(*target), std::nullopt, std::nullopt, std::nullopt};
    const bool readable = readOptionalText(json, "previous", journal.previous)
        && readOptionalText(json, "enabled", journal.enabled) && readOwner(json, journal.owner);
    // reg query prints one value a line, so a recorded value never holds a
    // line break; one that does would be written back as something else.
    const bool oneLine =
        !journal.previous || (!journal.previous->contains(u'\n') && !journal.previous->contains(u'\r'));
    if (!readable || !oneLine || (journal.enabled && *journal.enabled != u"0x0" && *journal.enabled != u"0x1"))
        throw CoreFailure(manualJournalBrokenText());
    return journal;
}

} // namespace

QString proxyJournalPath(const QString &storageDirectory)
{
    return QDir(storageDirectory).filePath(QStringLiteral("windows-proxy-ownership.json"));
}

QByteArray encodeProxyJournal(const ProxyJournal &journal)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (const auto *manual = std::get_if<ManualJournal>(&journal)) {
        json["target"] = manual->target.toStdString();
        json["previous"] = optionalText(manual->previous);
        json["enabled"] = optionalText(manual->enabled);
        writeOwner(json, manual->owner);
    } else {
        const auto &pac = std::get<PacJournal>(journal);
        json["pac"] = pac.pac.toStdString();
        json["previous"] = optionalText(pac.previous);
        writeOwner(json, pac.owner);
    }
    return QByteArray::fromStdString(json.dump());
}

QCoro::Task<void> writeProxyJournal(QString path, ProxyJournal journal)
{
    const QByteArray content = encodeProxyJournal(journal);
    co_await onWorker([path, content] {
        platform::createStorageDirectory(QFileInfo(path).absolutePath());
        const QString fresh = path + QStringLiteral(".new");
        platform::writeDurably(fresh, content);
        platform::renameOver(fresh, path);
    });
}

QCoro::Task<nlohmann::ordered_json> readProxyJournalJson(QString path)
{
    const auto [outcome, content] = co_await onWorker([path] {
        std::string stored;
        const auto read = platform::readRegularFile(path.toStdU16String(), proxyJournalLimit, stored);
        return std::pair(read, std::move(stored));
    });
    if (outcome == platform::StoredRead::notRegular || outcome == platform::StoredRead::failed)
        throw CoreFailure(journalUnreadableText());
    const auto json = outcome == platform::StoredRead::read
        ? json::parseBounded(QByteArrayView(content.data(), qsizetype(content.size())))
        : std::nullopt;
    if (!json)
        throw CoreFailure(journalCorruptText());
    co_return *json;
}

std::optional<platform::ProcessIdentity> journalOwner(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto pid = json.find("ownerPid");
    const auto started = json.find("ownerStarted");
    if (pid == json.end() || started == json.end() || !pid->is_number_integer() || !started->is_number_unsigned())
        return std::nullopt;
    const auto id = pid->get<std::int64_t>();
    if (id <= 0)
        return std::nullopt;
    return platform::ProcessIdentity{id, started->get<std::uint64_t>()};
}

ProxyJournal proxyJournalFromJson(const nlohmann::ordered_json &json)
{
    if (json.is_object() && json.contains("pac"))
        return pacFromJson(json);
    if (json.is_object())
        return manualFromJson(json);
    throw CoreFailure(manualJournalBrokenText());
}

QString enableFlagData(const QString &recorded)
{
    return recorded == u"0x1" ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace tavrin
