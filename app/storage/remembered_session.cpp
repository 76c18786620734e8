/*
 * Stores one session as a protected JSON record and returns it only while it still matches. save
 * serializes the session with its origin and device id, has the bytes protected, then replaces the
 * file. read undoes this, checks the plain record and deletes the file when no session comes out.
 * File access runs on a worker thread, and the coroutines use nothing of the store after their
 * first wait.
 */
#include "remembered_session.h"

#include "client_directory.h"

#include <model/bounded_json.h>
#include <model/failures/format_failure.h>
#include <model/texts/format_texts.h>
#include <model/texts/session_texts.h>
#include <support/worker.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tavrin {

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 maxRecordBytes = 8192;
const QString fileName = QStringLiteral("remembered-session");

QCoro::Task<QString> recordPath()
{
    const QString directory = co_await clientStorageDirectory();
    co_return QDir(directory).filePath(fileName);
}

// The stored bytes, or none when there is no file; an oversized file reads as
// an empty record so that it is judged invalid without reaching the host.
std::optional<QByteArray> readRecordFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (file.size() > maxRecordBytes)
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("remembered session unreadable");
    return file.read(maxRecordBytes + 1);
}

// A file that is already gone counts as removed, so clearing twice succeeds.
void removeRecordFile(const QString &path)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        throw std::runtime_error("remembered session not removable");
}

Session sessionFromRecord(const QByteArray &plain, const QString &origin, const QString &deviceId, const QDateTime &now)
{
    const std::optional<Json> parsed = json::parseBoundedObject(plain);
    if (!parsed)
        throw FormatFailure(notJsonObjectText());
    const Json &record = *parsed;
    // A missing member or one that is not a string reads as empty text, which then fails the
    // comparison with a non-empty origin or device id.
    const auto text = [&record](const char *key) {
        const auto found = record.find(key);
        return found != record.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                           : QString();
    };
    // The integer test comes before the conversion, because get would turn 1.0 into 1 and accept
    // it.
    const auto version = record.find("version");
    if (version == record.end() || !version->is_number_integer() || version->get<qint64>() != 1
        || text("origin") != origin || text("device_id") != deviceId)
        throw FormatFailure(foreignSessionRecordText());

    Session session = Session::fromJson(record);
    // Exactly 64 lowercase hex digits. \z matches only at the very end, where $ would also let a
    // trailing newline through.
    static const QRegularExpression tokenPattern(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    if (!session.valid(now) || !tokenPattern.match(session.token).hasMatch())
        throw FormatFailure(staleSessionRecordText());
    return session;
}

// A free function that touches no store, so a clear can finish after the store is gone.
QCoro::Task<void> clearRecord()
{
    const QString path = co_await recordPath();
    co_await onWorker([path] { removeRecordFile(path); });
}

} // namespace

RememberedSessionStore::RememberedSessionStore(SessionProtection &protection, Clock &clock)
    : m_protection(protection), m_clock(clock)
{
}

QCoro::Task<void> RememberedSessionStore::save(QString origin, QString deviceId, Session session)
{
    // The store may be gone when a wait ends; what the steps need is copied
    // first, and `this` is not used after the first wait.
    SessionProtection &protection = m_protection;
    // Built before the first wait. The expiry is written in UTC, so its text does not depend on
    // the local time zone.
    const Json record{{"version", 1},
                      {"origin", origin.toStdString()},
                      {"device_id", deviceId.toStdString()},
                      {"token", session.token.toStdString()},
                      {"username", session.username.toStdString()},
                      {"expires_at", session.expiresAt.toUTC().toString(Qt::ISODateWithMs).toStdString()}};
    const QByteArray protectedRecord = co_await protection.protect(QByteArray::fromStdString(record.dump()));
    // An empty file would read back as an invalid record. Failing before the replacement tells the
    // caller and leaves the previous record in place.
    if (protectedRecord.isEmpty())
        throw FormatFailure(sessionProtectionText());
    const QString path = co_await recordPath();
    co_await replaceByRename(path, QStringLiteral(".session-"), QStringLiteral("record"), protectedRecord);
}

QCoro::Task<std::optional<Session>> RememberedSessionStore::read(QString origin, QString deviceId)
{
    SessionProtection &protection = m_protection;
    Clock &clock = m_clock;
    const QString path = co_await recordPath();
    // Outside the try below on purpose: a file that cannot be opened throws to the caller and
    // stays on disk, while a record that was read and refused is deleted.
    const auto stored = co_await onWorker([path] { return readRecordFile(path); });
    if (!stored)
        co_return std::nullopt;

    std::optional<Session> session;
    try {
        // Empty covers both an empty file and an oversized one: a file of 9000 bytes arrives here
        // as no bytes, skips the host and is deleted below.
        if (!stored->isEmpty()) {
            const auto plain = co_await protection.unprotect(*stored);
            if (plain)
                session = sessionFromRecord(*plain, origin, deviceId, clock.now());
        }
    } catch (const std::exception &) {
        // A foreign, damaged or expired record, or a host that could not
        // unprotect it: the record is useless either way.
        session.reset();
    }
    // Done after the try because a catch handler cannot contain co_await. A failed removal reaches
    // the caller as an exception.
    if (!session)
        co_await clearRecord();
    co_return session;
}

QCoro::Task<void> RememberedSessionStore::clear()
{
    return clearRecord();
}

} // namespace tavrin
