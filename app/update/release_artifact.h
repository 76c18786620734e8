#pragma once

#include <QString>
#include <QUrl>

// Which package addresses a release of each platform may name.
namespace tavrin {

// The platform this client updates as.
inline constexpr char windowsPlatform[] = "windows-x64";

// The package file's extension for `platform` (".zip", ".apk", ".deb",
// ".dmg"), or the empty text for "ios", whose release is a link only, and
// for a platform the client does not know.
QString artifactExtension(const QString &platform);

// True when the package address `url` fits `platform` and `version`: its
// path ends in the platform's extension and, for ".deb" and ".dmg", its last
// segment is "quorvel-vpn-<platform>-<version with its first + as ->" and
// the extension. Never true for a platform without an extension.
bool matchesReleaseArtifact(const QUrl &url, const QString &platform, const QString &version);

// True when `url` may be an iPhone release's link: an HTTPS address on port
// 443 without a query that is either a TestFlight invitation (the build's
// TestFlight host, no fragment, path "/join/" and 6 to 32 letters or
// digits) or exactly the build's iPhone download page.
bool isIosUpdateLink(const QUrl &url);

} // namespace tavrin
