/*
 * Supplies a random identity kept in a file and a readable computer name. loadDeviceIdentity finds
 * the directory, then does its file work on a worker thread; localDeviceName takes the name from
 * the environment, or else from the host name, and passes it through cleanDeviceName.
 */
#include "device_identity.h"

#include "client_directory.h"

#include <platform/durable_file.h>
#include <support/secure_random.h>
#include <support/worker.h>

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>

namespace tavrin {

namespace {

constexpr int deviceNameLimit = 40;

QString loadOrCreateIn(const QString &directory)
{
    platform::createStorageDirectory(directory);
    const QString path = QDir(directory).filePath(QStringLiteral("device-id"));

    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        // Trimming lets an id followed by a newline still match. Content that is not exactly 32
        // lowercase hex digits falls through and is replaced by a new id.
        const QString stored = QString::fromUtf8(existing.read(4096)).trimmed();
        static const QRegularExpression valid(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{32}")));
        if (valid.match(stored).hasMatch())
            return stored;
    }

    // 16 bytes become 32 lowercase hex digits, the form the pattern above accepts.
    const QString created = QString::fromLatin1(secureRandomBytes(16).toHex());
    platform::writeDurably(path, created.toLatin1());
    return created;
}

} // namespace

QCoro::Task<QString> loadDeviceIdentity()
{
    const QString directory = co_await clientStorageDirectory();
    co_return co_await onWorker([directory] { return loadOrCreateIn(directory); });
}

QString cleanDeviceName(const QString &raw)
{
    QString cleaned;
    cleaned.reserve(raw.size());
    // Replaced before the trim, so "PC\n" becomes "PC" and a name of control characters alone
    // becomes empty and takes the fallback.
    for (const QChar c : raw)
        cleaned.append((c.unicode() <= 0x1F || c.unicode() == 0x7F) ? QChar(u' ') : c);
    cleaned = cleaned.trimmed();

    // Count code points, not UTF-16 units, so a surrogate pair is never split.
    const auto codePoints = cleaned.toUcs4();
    if (codePoints.size() > deviceNameLimit)
        cleaned = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), deviceNameLimit);
    return cleaned.isEmpty() ? QStringLiteral("windows") : cleaned;
}

QCoro::Task<QString> localDeviceName()
{
    QString name = qEnvironmentVariable("COMPUTERNAME").trimmed();
    if (name.isEmpty())
        name = QHostInfo::localHostName();
    co_return cleanDeviceName(name);
}

} // namespace tavrin
