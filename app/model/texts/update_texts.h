#pragma once

#include <QString>

namespace tavrin {

// The software update's failures, shown by the update screens as they stand.

// This build has no update origin, key or version to update with.
inline QString updateUnsupportedText()
{
    return QStringLiteral("此构建没有启用应用内更新。");
}

// The update origin has no release for this platform (404 or 410).
inline QString updateNotPublishedText()
{
    return QStringLiteral("当前平台暂未发布在线更新。");
}

// The update origin answered with `status`, which is neither 200 nor a
// "not published" answer; redirects included, since none is followed.
inline QString updateHttpStatusText(int status)
{
    return QStringLiteral("更新服务返回 HTTP ") + QString::number(status) + QStringLiteral("。");
}

// The answer came compressed, so its bytes are not the ones that were signed.
inline QString updateCompressedText()
{
    return QStringLiteral("更新服务返回了无法校验的压缩响应。");
}

// The release metadata is larger than the client reads, declared or counted.
inline QString updateMetadataTooLargeText()
{
    return QStringLiteral("更新清单超过允许大小。");
}

// A network, socket or TLS failure while reading the release metadata.
inline QString updateNetworkText()
{
    return QStringLiteral("无法读取在线更新，请检查网络后重试。");
}

// One of the time limits of reading the release metadata ran out.
inline QString updateTimeoutText()
{
    return QStringLiteral("读取在线更新超时，请重试。");
}

// The built-in key is unusable, or the metadata's signature does not verify.
inline QString updateSignatureText()
{
    return QStringLiteral("更新清单签名验证失败。");
}

// The metadata breaks a format, field, source or package rule.
inline QString updateMetadataInvalidText()
{
    return QStringLiteral("在线更新清单格式或来源无效。");
}

// The signed metadata's validity has ended.
inline QString updateMetadataExpiredText()
{
    return QStringLiteral("在线更新清单已过期，请联系管理员。");
}

// A checked release whose validity ended before it was acted on.
inline QString updateReleaseExpiredText()
{
    return QStringLiteral("更新清单已过期，请重新检查。");
}

// A release that is not for this client's platform, origin or version.
inline QString updateReleaseMismatchText()
{
    return QStringLiteral("安装包不适用于当前平台或版本。");
}

// The package could not be created, written or renamed on disk.
inline QString updateSaveFailedText()
{
    return QStringLiteral("无法保存安装包，请检查磁盘空间后重试。");
}

// SystemRoot is unset or empty, so PowerShell cannot be found.
inline QString updatePowerShellMissingText()
{
    return QStringLiteral("找不到 Windows 更新程序。");
}

// The update script could not be written, or PowerShell not started, for the
// install step.
inline QString updateInstallPrepareFailedText()
{
    return QStringLiteral("无法准备 Windows 更新，请重试。");
}

// The install step failed or did not report what it installed.
inline QString updateInstallFailedText()
{
    return QStringLiteral("安装失败，请重新下载更新包或检查磁盘空间。");
}

// The relaunch step ended before it said it was ready.
inline QString updateRelaunchExitedText()
{
    return QStringLiteral("无法准备重启，请重新安装更新包。");
}

// The relaunch step did not say it was ready in time, and was killed.
inline QString updateRelaunchTimeoutText()
{
    return QStringLiteral("准备重启超时，请重试。");
}

// The relaunch step could not be started, or its readiness not read.
inline QString updateRelaunchStartFailedText()
{
    return QStringLiteral("无法启动 Windows 更新程序。");
}

// The user cancelled the download, also when that showed up as a network
// failure or a time-out of a transfer it cut short.
inline QString updateDownloadCancelledText()
{
    return QStringLiteral("已取消下载更新。");
}

// The package's transfers kept failing on the network.
inline QString updateDownloadNetworkText()
{
    return QStringLiteral("下载安装包失败，请检查网络后重试。");
}

// The package's transfers kept timing out, or the download ran out of time.
inline QString updateDownloadTimeoutText()
{
    return QStringLiteral("下载安装包超时，请重试。");
}

// A resumed part came back with other bytes than the ones asked for.
inline QString updateRangeMismatchText()
{
    return QStringLiteral("下载服务返回了不匹配的续传范围。");
}

// The server sent the whole package again a second time on one transfer.
inline QString updateResumeUnavailableText()
{
    return QStringLiteral("下载服务无法继续续传，请重试。");
}

// The declared length differs from the bytes that were asked for.
inline QString updatePackageLengthText()
{
    return QStringLiteral("安装包大小与签名清单不一致。");
}

// The server sent more bytes than the signed package size.
inline QString updatePackageTooLargeText()
{
    return QStringLiteral("安装包超过签名清单中的大小。");
}

// The downloaded file is not as long as the signed package size.
inline QString updatePackageSizeText()
{
    return QStringLiteral("安装包大小校验失败。");
}

// The downloaded file's SHA-256 is not the signed one.
inline QString updatePackageDigestText()
{
    return QStringLiteral("安装包 SHA-256 校验失败。");
}

// The update tile's status line while it works and when it is done.

// A check for a newer release is running.
inline QString updateCheckingText()
{
    return QStringLiteral("正在检查…");
}

// The check found nothing newer than the running build.
inline QString updateUpToDateText()
{
    return QStringLiteral("已是最新版本");
}

// The check found `version`; also the title of the prompt's dialog.
inline QString updateFoundText()
{
    return QStringLiteral("发现新版本");
}

// The tile's status once a check found `version`.
inline QString updateFoundStatusText(const QString &version)
{
    return updateFoundText() + u' ' + version;
}

// The package is being downloaded and checked.
inline QString updateDownloadingText()
{
    return QStringLiteral("正在下载并校验…");
}

// The package downloaded and matched its signed size and digest.
inline QString updateDownloadedText()
{
    return QStringLiteral("安装包校验通过");
}

// An install asked for while a connection is being made or ended, or the
// TUN switch is under way.
inline QString updateWaitForConnectionText()
{
    return QStringLiteral("请等待连接操作完成后再安装");
}

// The package is installed and the relaunch step is being prepared.
inline QString updateInstallingText()
{
    return QStringLiteral("正在安装并准备重启…");
}

// An update action met a failure that is not the update's own.
inline QString updateActionFailedText()
{
    return QStringLiteral("更新操作失败，请稍后重试");
}

} // namespace tavrin
