/*
 * Keeps a pair of proxy ports in a small JSON file and reads it back strictly. Loading turns a
 * missing path, a StorageFailure or refused content into none, while writing lets its failures
 * reach the caller. encode and decode must change together, since decode insists on the version
 * and on the number of members.
 */
#include "local_ports_memory.h"

#include "client_directory.h"
#include <model/failures/storage_failure.h>

#include <model/bounded_json.h>
#include <support/await_guard.h>
#include <support/worker.h>

#include <QDir>

#include <nlohmann/json.hpp>

namespace tavrin {

namespace {

using Json = nlohmann::ordered_json;

const QString fileName = QStringLiteral("local-ports.json");

QByteArray encode(const LocalProxyPorts &ports)
{
    const Json document{{"version", 1}, {"http", ports.http()}, {"socks", ports.socks()}};
    return QByteArray::fromStdString(document.dump(2) + '\n');
}

std::optional<int> port(const Json &document, const char *key)
{
    const auto found = document.find(key);
    // 10809.0 is not a port: only JSON integers count.
    if (found == document.end() || !found->is_number_integer())
        return std::nullopt;
    // Checked in 64 bits before narrowing: 4294967376 would otherwise wrap to 80 as an int. Zero
    // passes here, and the pair then goes to LocalProxyPorts::create.
    const qint64 value = found->get<qint64>();
    if (value < 0 || value > 65535)
        return std::nullopt;
    return int(value);
}

// Exactly the three members `encode` writes, or none.
std::optional<LocalProxyPorts> decode(const QByteArray &content)
{
    // readStoreFile hands back up to 1025 bytes of a larger file, so this refuses the cut content
    // before it is parsed.
    if (content.size() > localPortsFileLimit)
        return std::nullopt;
    const std::optional<Json> parsed = json::parseBoundedObject(content);
    // With the three lookups below, a count of 3 leaves no room for an unknown member.
    if (!parsed || parsed->size() != 3)
        return std::nullopt;
    const auto version = parsed->find("version");
    if (version == parsed->end() || !version->is_number_integer() || *version != 1)
        return std::nullopt;
    const auto http = port(*parsed, "http");
    const auto socks = port(*parsed, "socks");
    if (!http || !socks)
        return std::nullopt;
    return LocalProxyPorts::create(*http, *socks);
}

QCoro::Task<QString> portsPath()
{
    const QString directory = co_await clientStorageDirectory();
    co_return QDir(directory).filePath(fileName);
}

} // namespace

QCoro::Task<std::optional<LocalProxyPorts>> loadLocalProxyPorts()
{
    // settle keeps a failed path lookup as an outcome, so a missing storage directory gives none
    // instead of an exception.
    auto path = co_await settle(portsPath());
    if (!path.ok())
        co_return std::nullopt;
    co_return co_await onWorker([path = path.value()]() -> std::optional<LocalProxyPorts> {
        try {
            const auto content = readStoreFile(path, localPortsFileLimit);
            return content ? decode(*content) : std::nullopt;
        } catch (const StorageFailure &) {
            return std::nullopt;
        }
    });
}

QCoro::Task<void> writeLocalProxyPorts(LocalProxyPorts ports)
{
    const QString path = co_await portsPath();
    co_await replaceByRename(path, QStringLiteral(".ports-"), QStringLiteral("ports.json"), encode(ports));
}

} // namespace tavrin
