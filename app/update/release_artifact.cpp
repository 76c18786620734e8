/*
 * Decides from text and URL parts alone whether an address may belong to a release. The platform
 * picks the extension, and the extension decides whether the file name must also match one built
 * from platform and version; iPhone links have a separate test.
 */
#include "release_artifact.h"

#include <model/https_url.h>

#include <build_settings.h>

#include <QRegularExpression>

namespace tavrin {
namespace {

// The packages whose file name carries the platform and version, so that a
// signed address cannot hand out another platform's or release's package.
bool isNamedPackage(const QString &extension)
{
    return extension == QLatin1String(".deb") || extension == QLatin1String(".dmg");
}

// For linux-amd64 and version 1.4.0+7 this gives quorvel-vpn-linux-amd64-1.4.0-7.deb.
QString namedPackageFile(const QString &platform, const QString &version, const QString &extension)
{
    QString fileVersion = version;
    const qsizetype plus = fileVersion.indexOf(u'+');
    if (plus >= 0)
        fileVersion[plus] = u'-';
    return QStringLiteral("quorvel-vpn-") + platform + u'-' + fileVersion + extension;
}

bool isTestflightInvitation(const QUrl &url)
{
    // Anchored, so the whole path must match: /join/abc123 passes, /join/abc12 and /join/abc123/
    // do not.
    static const QRegularExpression path(
        QRegularExpression::anchoredPattern(QStringLiteral("/join/[a-zA-Z0-9]{6,32}")));
    return url.host() == QLatin1String(build::testflightHost) && !url.hasFragment()
        && path.match(url.path()).hasMatch();
}

} // namespace

QString artifactExtension(const QString &platform)
{
    if (platform == QLatin1String(windowsPlatform))
        return QStringLiteral(".zip");
    if (platform == QLatin1String("android"))
        return QStringLiteral(".apk");
    if (platform == QLatin1String("linux-amd64"))
        return QStringLiteral(".deb");
    if (platform == QLatin1String("macos-arm64") || platform == QLatin1String("macos-x86_64"))
        return QStringLiteral(".dmg");
    return {};
}

bool matchesReleaseArtifact(const QUrl &url, const QString &platform, const QString &version)
{
    const QString extension = artifactExtension(platform);
    const QString path = url.path();
    // The empty extension must be refused here, because every path ends with the empty text and
    // would pass endsWith.
    if (extension.isEmpty() || !path.endsWith(extension))
        return false;
    return !isNamedPackage(extension) || path.section(u'/', -1) == namedPackageFile(platform, version, extension);
}

bool isIosUpdateLink(const QUrl &url)
{
    // port(443) answers 443 when the address names no port, so both forms pass.
    if (!isHttpsUrl(url) || url.port(443) != 443 || url.hasQuery())
        return false;
    return isTestflightInvitation(url) || url == QUrl(QString::fromUtf8(build::iphoneDownloadPage));
}

} // namespace tavrin
