/*
 * Turns a routing policy into versioned JSON and back. Loading reads and decodes on a worker
 * thread; a missing file gives a default policy, while a damaged one throws and is left as it is.
 * Decoding rebuilds the editor texts from the stored lists, runs them through RoutingPolicy::parse
 * and, for version 2, applies the stored preset.
 */
#include "routing_preferences.h"

#include "client_directory.h"
#include <model/texts/routing_texts.h>

#include <model/bounded_json.h>
#include <model/failures/format_failure.h>
#include <support/worker.h>

#include <QDir>

#include <nlohmann/json.hpp>

namespace tavrin {

namespace {

using Json = nlohmann::ordered_json;

const QString fileName = QStringLiteral("windows-routing.json");

// noreturn tells the compiler that code after a failed check is not reached, so callers can use
// the checked value straight away.
[[noreturn]] void failFormat()
{
    throw FormatFailure(routingFileInvalidText());
}

Json textArray(const QStringList &entries)
{
    // Starts as an explicit array so that an empty list is written as [] and not as null, which
    // joinedTexts would refuse.
    Json array = Json::array();
    for (const QString &entry : entries)
        array.push_back(entry.toStdString());
    return array;
}

// The entries of an array of texts joined into one editor text, so that a
// stored list passes exactly the checks a typed one does.
QString joinedTexts(const Json &document, const char *key)
{
    const auto found = document.find(key);
    if (found == document.end() || !found->is_array())
        failFormat();
    QString joined;
    bool first = true;
    for (const Json &entry : *found) {
        if (!entry.is_string())
            failFormat();
        // A flag rather than a test for empty text: ["", "x"] must become "\nx", keeping the empty
        // first entry as a line of its own.
        if (!first)
            joined += u'\n';
        first = false;
        const auto &text = entry.get_ref<const std::string &>();
        joined += QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return joined;
}

QCoro::Task<QString> policyPath()
{
    const QString directory = co_await clientStorageDirectory();
    co_return QDir(directory).filePath(fileName);
}

} // namespace

QByteArray encodeRoutingPolicy(const RoutingPolicy &policy)
{
    const Json document{
        {"version", 2},
        {"preset", routingPresetName(policy.preset()).toStdString()},
        {"domains", textArray(policy.domains())},
        {"ips", textArray(policy.ips())},
    };
    return QByteArray::fromStdString(document.dump(2) + '\n');
}

RoutingPolicy decodeRoutingPolicy(const QByteArray &content)
{
    // Checked before parsing, since an oversized file arrives cut off by readStoreFile and would
    // otherwise be reported as invalid instead of too large.
    if (content.size() > routingPolicyFileLimit)
        throw FormatFailure(routingFileTooLargeText());
    const std::optional<Json> parsed = json::parseBoundedObject(content);
    if (!parsed)
        failFormat();
    const Json &document = *parsed;

    const auto version = document.find("version");
    // 1.0 is not a version: only JSON integers count.
    if (version == document.end() || !version->is_number_integer() || (*version != 1 && *version != 2))
        failFormat();
    const QString domainText = joinedTexts(document, "domains");
    const QString ipText = joinedTexts(document, "ips");
    const RoutingPolicy policy = RoutingPolicy::parse(domainText, ipText);
    // Version 1 returns what parse built; a preset member in such a file is not looked at.
    if (*version == 1)
        return policy;

    const auto preset = document.find("preset");
    if (preset == document.end() || !preset->is_string())
        failFormat();
    const auto presetName = QString::fromStdString(preset->get<std::string>());
    // An unknown name fails the whole file rather than silently applying a preset other than the
    // one stored.
    const auto known = routingPresetFromName(presetName);
    if (!known)
        failFormat();
    return policy.withPreset(*known);
}

QCoro::Task<RoutingPolicy> loadRoutingPolicy()
{
    const QString path = co_await policyPath();
    co_return co_await onWorker([path] {
        const auto content = readStoreFile(path, routingPolicyFileLimit);
        // Only a missing file gives the defaults. An empty file is present, gets decoded and
        // fails, as it holds no JSON object.
        return content ? decodeRoutingPolicy(*content) : RoutingPolicy();
    });
}

QCoro::Task<void> writeRoutingPolicy(RoutingPolicy policy)
{
    const QString path = co_await policyPath();
    co_await replaceByRename(path, QStringLiteral(".routing-"), QStringLiteral("policy.json"),
                             encodeRoutingPolicy(policy));
}

} // namespace tavrin
