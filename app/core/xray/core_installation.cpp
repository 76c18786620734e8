#include "core_installation.h"
#include "core_adapter.h"
#include <model/failures/core_failure.h>
#include <model/texts/core_texts.h>

#include <platform/native_file.h>
#include <support/file_digest.h>
#include <support/worker.h>

#include <build_settings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace tavrin {

namespace {

bool isPinnedDigest(const QString &digest)
{
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{64}")));
    return hex.match(digest).hasMatch();
}

} // namespace

CoreInstallation::FileStamp CoreInstallation::stampOf(const QString &path)
{
    const QFileInfo info(path);
    return {info.size(), info.lastModified(), platform::changeTimeOf(path.toStdU16String()), info.birthTime()};
}

// Hashes the file on a worker: the core is tens of megabytes, and the event
// loop must keep painting meanwhile. The stamp is taken before the file is
// read, so a file written while it was hashed no longer matches it.
QCoro::Task<CoreInstallation::FileCheck> CoreInstallation::checkFile(std::shared_ptr<Verified> verified, QString path,
                                                                     QString pinned)
{
    if (!QFileInfo(path).isFile())
        co_return FileCheck::missing;
    const FileStamp stamp = stampOf(path);
    const auto known = verified->matched.constFind(path);
    // Without a change time nothing proves the file unchanged.
    if (known != verified->matched.constEnd() && *known == stamp && stamp.changed)
        co_return FileCheck::matches;
    verified->matched.remove(path);
    ++verified->digestsComputed;
    const auto digest = co_await onWorker([path] { return sha256OfFile(path); });
    if (!digest)
        throw std::runtime_error("a core file could not be read");
    // A build without a digest accepts no file at all.
    if (!isPinnedDigest(pinned) || *digest != pinned.toLower())
        co_return FileCheck::differs;
    verified->matched.insert(path, stamp);
    co_return FileCheck::matches;
}

CoreInstallation::CoreInstallation(QString directory, CoreDigests pinned)
    : m_directory(QDir(directory).absolutePath()), m_pinned(std::move(pinned))
{
}

CoreInstallation CoreInstallation::besideClient()
{
    return CoreInstallation(QCoreApplication::applicationDirPath(),
                            {QString::fromLatin1(build::xraySha256), QString::fromLatin1(build::wintunSha256),
                             QString::fromLatin1(build::geositeSha256), QString::fromLatin1(build::geoipSha256)});
}

QCoro::Task<QString> CoreInstallation::findExecutable() const
{
    const QString path = QDir(m_directory).filePath(QLatin1String(coreExecutableFile));
    const FileCheck check = co_await checkFile(m_verified, path, m_pinned.xray);
    if (check == FileCheck::missing)
        throw CoreFailure(coreMissingText());
    if (check == FileCheck::differs)
        throw CoreFailure(coreDigestText());
    co_return path;
}

QCoro::Task<void> CoreInstallation::verifyGeoAssets() const
{
    const QDir directory(m_directory);
    const std::pair<const char *, QString> assets[] = {{coreGeositeFile, m_pinned.geosite},
                                                       {coreGeoipFile, m_pinned.geoip}};
    for (const auto &[file, pinned] : assets) {
        const FileCheck check = co_await checkFile(m_verified, directory.filePath(QLatin1String(file)), pinned);
        if (check != FileCheck::matches)
            throw CoreFailure(routingDatabasesDigestText());
    }
}

QCoro::Task<void> CoreInstallation::verifyWintun() const
{
    if (!isPinnedDigest(m_pinned.wintun))
        throw CoreFailure(tunDigestsMissingText());
    const FileCheck check =
        co_await checkFile(m_verified, QDir(m_directory).filePath(QLatin1String(wintunLibraryFile)), m_pinned.wintun);
    if (check == FileCheck::missing)
        throw CoreFailure(wintunMissingText());
    if (check == FileCheck::differs)
        throw CoreFailure(wintunDigestText());
}

} // namespace tavrin
