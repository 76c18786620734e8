#include "catalog_snapshot.h"

#include "client_directory.h"
#include <model/failures/storage_failure.h>
#include <model/texts/catalog_texts.h>
#include <model/texts/storage_texts.h>

#include <model/bounded_json.h>
#include <model/failures/format_failure.h>
#include <model/json_readers.h>
#include <support/worker.h>

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <mutex>

namespace tavrin {

namespace {

using Json = nlohmann::ordered_json;

constexpr qsizetype maxSnapshotBytes = 262144;
const QString fileName = QStringLiteral("catalog-snapshot.json");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const Json &value)
{
    const auto &text = value.get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray sha256(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QByteArray encodeSnapshot(const QString &scope, const CatalogSnapshot &snapshot)
{
    Json items = Json::array();
    items.get_ref<Json::array_t &>().reserve(size_t(snapshot.nodes.size()));
    for (const NodeEntry &node : snapshot.nodes) {
        items.push_back(Json{{"id", utf8(node.id)},
                             {"name", utf8(node.name)},
                             {"country", utf8(node.country)},
                             {"continent", utf8(node.continent)},
                             {"region_key", utf8(node.regionKey)},
                             {"region_name", utf8(node.regionName)},
                             {"tier", utf8(node.tier)}});
    }
    const Json document{{"version", 1},
                        {"scope", utf8(scope)},
                        {"saved_at", utf8(snapshot.savedAt.toUTC().toString(Qt::ISODateWithMs))},
                        {"items", std::move(items)}};
    return QByteArray::fromStdString(document.dump());
}

// A snapshot carries descriptions only; the controller has to be asked again
// before any of its nodes can be used, and the entry says so.
NodeEntry entryFromItem(const Json &item)
{
    using namespace json;
    return NodeEntry{
        .id = requiredText(item, "id"),
        .name = requiredText(item, "name"),
        .country = optionalText(item, "country"),
        .continent = optionalText(item, "continent"),
        .regionKey = optionalText(item, "region_key"),
        .regionName = optionalText(item, "region_name"),
        .tier = optionalText(item, "tier"),
        .reason = snapshotNodeReasonText(),
    };
}

// None for bytes that are no JSON object and for a snapshot of another scope
// or version; FormatFailure for an object that is no snapshot.
std::optional<CatalogSnapshot> decodeSnapshot(const QByteArray &bytes, const QString &scope)
{
    const std::optional<Json> parsed = json::parseBoundedObject(bytes);
    if (!parsed)
        return std::nullopt;
    const Json &document = *parsed;
    const Json &version = json::memberOrNull(document, "version");
    const Json &storedScope = json::memberOrNull(document, "scope");
    if (!version.is_number_integer() || version.get<qint64>() != 1 || !storedScope.is_string()
        || fromUtf8(storedScope) != scope)
        return std::nullopt;

    const Json &items = json::items(document);
    CatalogSnapshot snapshot;
    snapshot.nodes.reserve(qsizetype(items.size()));
    for (const Json &item : items)
        snapshot.nodes.append(entryFromItem(item));
    snapshot.savedAt = json::timestamp(document, "saved_at");
    return snapshot;
}

QCoro::Task<QString> snapshotPath()
{
    const QString directory = co_await clientStorageDirectory();
    co_return QDir(directory).filePath(fileName);
}

} // namespace

struct CatalogSnapshotStore::Shared {
    std::atomic<quint64> writeVersion{0};
    // Held across a save's last step (check the version, rename) and across
    // clear's deletion. Without it a save could pass its check, lose the CPU
    // to a sign-out that cancels and deletes, and then rename a file nobody
    // will remove. Also keeps reads off a file that is being replaced, which
    // Windows would refuse.
    std::mutex fileLock;
    WriteProbe probe;
};

CatalogSnapshotStore::CatalogSnapshotStore(WriteProbe probe) : m_shared(std::make_shared<Shared>())
{
    m_shared->probe = std::move(probe);
}

QString CatalogSnapshotStore::scopeOf(const QString &origin, const QString &deviceId, const QString &token)
{
    const Json binding = Json::array({utf8(origin), utf8(deviceId), utf8(token)});
    return QString::fromLatin1(sha256(binding.dump()).toBase64(QByteArray::Base64UrlEncoding));
}

void CatalogSnapshotStore::cancelPendingWrites() const
{
    ++m_shared->writeVersion;
}

QCoro::Task<void> CatalogSnapshotStore::save(QString origin, QString deviceId, Session session,
                                             CatalogSnapshot snapshot) const
{
    // Nothing below touches `this`: the store may be gone when a write resumes.
    const std::shared_ptr<Shared> shared = m_shared;
    const quint64 version = shared->writeVersion.load();
    const QString scope = scopeOf(origin, deviceId, session.token);
    // Thousands of nodes take milliseconds to encode, which the event loop
    // should not wait for.
    const QByteArray encoding =
        co_await onWorker([scope, snapshot = std::move(snapshot)] { return encodeSnapshot(scope, snapshot); });
    if (encoding.size() > maxSnapshotBytes)
        co_return;
    if (shared->writeVersion.load() != version)
        co_return;
    const QString path = co_await snapshotPath();
    if (shared->writeVersion.load() != version)
        co_return;

    co_await onWorker([shared, version, path, encoding] {
        std::unique_lock lock(shared->fileLock, std::defer_lock);
        // The write itself may take a while (a flush to disk); whether it
        // still counts is decided only once it is complete.
        replaceByRenameNow(path, QStringLiteral(".catalog-"), QStringLiteral("snapshot"), encoding, [&] {
            if (shared->probe)
                shared->probe(WriteStep::temporaryFileWritten);
            lock.lock();
            if (shared->writeVersion.load() != version)
                return false;
            if (shared->probe)
                shared->probe(WriteStep::renameDecided);
            return true;
        });
    });
}

QCoro::Task<std::optional<CatalogSnapshot>> CatalogSnapshotStore::read(QString origin, QString deviceId,
                                                                       Session session, QDateTime nowUtc) const
{
    if (!session.valid(nowUtc))
        co_return std::nullopt;
    const std::shared_ptr<Shared> shared = m_shared;
    const QString path = co_await snapshotPath();
    const QString scope = scopeOf(origin, deviceId, session.token);
    std::optional<CatalogSnapshot> snapshot =
        co_await onWorker([shared, path, scope]() -> std::optional<CatalogSnapshot> {
            QByteArray bytes;
            {
                const std::lock_guard lock(shared->fileLock);
                QFile file(path);
                if (!file.exists() || file.size() > maxSnapshotBytes)
                    return std::nullopt;
                if (!file.open(QIODevice::ReadOnly))
                    throw StorageFailure(unreadableFileText(path));
                bytes = file.read(maxSnapshotBytes + 1);
            }
            if (bytes.size() > maxSnapshotBytes)
                return std::nullopt;
            try {
                return decodeSnapshot(bytes, scope);
            } catch (const FormatFailure &) {
                return std::nullopt;
            }
        });
    co_return snapshot;
}

QCoro::Task<void> CatalogSnapshotStore::clear() const
{
    cancelPendingWrites();
    const std::shared_ptr<Shared> shared = m_shared;
    const QString path = co_await snapshotPath();
    co_await onWorker([shared, path] {
        const std::lock_guard lock(shared->fileLock);
        QFile file(path);
        if (file.exists() && !file.remove())
            throw StorageFailure(undeletableFileText(path));
    });
}

} // namespace tavrin
