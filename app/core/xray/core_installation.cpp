#include "core_installation.h"
#include "core_adapter.h"
#include <model/core_failure.h>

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

enum class FileCheck { matches, missing, differs };

bool isPinnedDigest(const QString &digest)
{
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{64}")));
    return hex.match(digest).hasMatch();
}

// Hashes the file on a worker: the core is tens of megabytes, and the event
// loop must keep painting meanwhile.
QCoro::Task<FileCheck> checkFile(QString path, QString pinned)
{
    if (!QFileInfo(path).isFile())
        co_return FileCheck::missing;
    const auto digest = co_await onWorker([path] { return sha256OfFile(path); });
    if (!digest)
        throw std::runtime_error("a core file could not be read");
    // A build without a digest accepts no file at all.
    if (!isPinnedDigest(pinned) || *digest != pinned.toLower())
        co_return FileCheck::differs;
    co_return FileCheck::matches;
}

} // namespace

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
    const FileCheck check = co_await checkFile(path, m_pinned.xray);
    if (check == FileCheck::missing)
        throw CoreFailure(QStringLiteral("未安装固定版本的 Xray 核心，请查看安装说明"));
    if (check == FileCheck::differs)
        throw CoreFailure(QStringLiteral("Xray 核心校验失败，拒绝运行"));
    co_return path;
}

QCoro::Task<void> CoreInstallation::verifyGeoAssets() const
{
    const QDir directory(m_directory);
    const std::pair<const char *, QString> assets[] = {{coreGeositeFile, m_pinned.geosite},
                                                       {coreGeoipFile, m_pinned.geoip}};
    for (const auto &[file, pinned] : assets) {
        const FileCheck check = co_await checkFile(directory.filePath(QLatin1String(file)), pinned);
        if (check != FileCheck::matches)
            throw CoreFailure(QStringLiteral("路由规则库缺失或校验失败，请完整解压或重新安装。"));
    }
}

QCoro::Task<void> CoreInstallation::verifyWintun() const
{
    if (!isPinnedDigest(m_pinned.wintun))
        throw CoreFailure(QStringLiteral("TUN 构建缺少 Xray 或 Wintun 固定哈希"));
    const FileCheck check =
        co_await checkFile(QDir(m_directory).filePath(QLatin1String(wintunLibraryFile)), m_pinned.wintun);
    if (check == FileCheck::missing)
        throw CoreFailure(QStringLiteral("未安装本版固定的 Wintun 驱动"));
    if (check == FileCheck::differs)
        throw CoreFailure(QStringLiteral("Wintun 驱动校验失败"));
}

} // namespace tavrin
