/*
 * Turns a build folder into a zip package and describes that package in signed JSON metadata. The
 * package must be written first, because the metadata takes its digest and size from the finished
 * zip. The signature covers the exact payload bytes, which travel encoded beside it. The functions
 * share no state, and the problems they check for are thrown as ReleaseFailure.
 */
#include "release_package.h"

#include <model/https_url.h>
#include <model/release_version.h>
#include <support/file_digest.h>
#include <update/release_artifact.h>
#include <update/release_verification.h>
#include <update/windows_update_installation.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace tavrin::release {

namespace {

using Json = nlohmann::ordered_json;

// Base64url without padding, the metadata's form of bytes.
std::string urlBase64(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

QByteArray signEd25519(const QByteArray &privateKeyPem, const QByteArray &message)
{
    // The BIO reads the caller's bytes in place without copying them, so the PEM array must
    // outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    // A PEM file may hold another kind of key, so the type is checked as well as the parsing.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw ReleaseFailure("the key file holds no Ed25519 private key in PEM form");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    // Passed in as the buffer's capacity and set by OpenSSL to the bytes written; an Ed25519
    // signature is exactly 64.
    size_t length = size_t(signature.size());
    const auto *data = reinterpret_cast<const unsigned char *>(message.constData());
    // Ed25519 does its own hashing, so no digest is named, and OpenSSL signs with it only in one
    // call over the whole message.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, data,
                          size_t(message.size()))
            != 1
        || length != 64)
        throw ReleaseFailure("signing the metadata failed");
    return signature;
}

QString isoTime(const QDateTime &time)
{
    // Converted to UTC first, so the text ends in Z and has whole seconds.
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

QString packageFileName(const QString &version)
{
    // The metadata's URL is built from this name too, so the zip must be published under it. Both
    // arguments are filled in one pass, so a % in the version isn't expanded.
    return QStringLiteral("tavrin-%1-%2.zip").arg(QString::fromLatin1(windowsPlatform), version);
}

void writePackage(const QString &buildFolder, const QString &zipPath)
{
    const QDir folder(buildFolder);
    // Checked before zipping, so an incomplete build leaves any earlier package untouched.
    for (const QString &file : windowsInstalledFiles()) {
        if (!QFileInfo(folder.filePath(file)).isFile())
            throw ReleaseFailure(("the build folder has no " + file).toStdString());
    }
    // zip adds to an archive that already exists, which would keep entries the build folder no
    // longer has.
    QFile::remove(zipPath);
    QProcess zip;
    // Entry names become relative to the build folder. The output path is made absolute below, as
    // a relative one would be resolved inside that folder.
    zip.setWorkingDirectory(folder.absolutePath());
    // -X: no owner or time extras the script has no use for; -r: the
    // folders below too; -q: the tool speaks for itself.
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-X"), QStringLiteral("-r"), QStringLiteral("-q"), QFileInfo(zipPath).absoluteFilePath(),
               QStringLiteral(".")});
    // Also false when zip can't be started or runs beyond 600,000 ms, ten minutes.
    if (!zip.waitForFinished(600'000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        throw ReleaseFailure(("zip failed: " + zip.readAllStandardError()).toStdString());
}

QByteArray signedMetadata(const ReleaseDescription &description, const QString &zipPath,
                          const QByteArray &privateKeyPem)
{
    const QUrl origin(description.origin);
    // Paths are appended to the origin as text, so even a trailing slash, which parses as the path
    // "/", is refused.
    if (!isHttpsUrl(origin) || !origin.path().isEmpty())
        throw ReleaseFailure("the origin is not an HTTPS origin");
    if (!ReleaseVersion::parse(description.version))
        throw ReleaseFailure("the version does not have the release form, as 0.4.18+45");
    // In seconds. Equal times give 0 and are refused.
    const qint64 validity = description.issuedAt.secsTo(description.expiresAt);
    if (validity <= 0 || validity > longestReleaseValidity)
        throw ReleaseFailure("the release must stay valid after it is issued, for at most 30 days");
    const QFileInfo package(zipPath);
    const std::optional<QString> digest = sha256OfFile(zipPath);
    if (!package.isFile() || !digest)
        throw ReleaseFailure("the package cannot be read");

    // The ordered JSON type keeps the fields in the order they are added here.
    Json payload = Json::object();
    payload["kind"] = "quorvel-vpn-client-release-v1";
    payload["platform"] = windowsPlatform;
    payload["version"] = description.version.toStdString();
    payload["url"] =
        (description.origin + QStringLiteral("/downloads/") + packageFileName(description.version)).toStdString();
    payload["sha256"] = digest->toStdString();
    payload["size"] = package.size();
    payload["issued_at"] = isoTime(description.issuedAt).toStdString();
    payload["expires_at"] = isoTime(description.expiresAt).toStdString();
    payload["notes"] = description.notes.toStdString();
    // These bytes are both signed and encoded below. Dumping the payload a second time for either
    // use would risk a signature over different text.
    const QByteArray text = QByteArray::fromStdString(payload.dump());

    Json metadata = Json::object();
    metadata["signed_payload"] = urlBase64(text);
    metadata["signature"] = urlBase64(signEd25519(privateKeyPem, text));
    return QByteArray::fromStdString(metadata.dump());
}

} // namespace tavrin::release
