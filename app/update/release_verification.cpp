/*
 * Turns a metadata envelope into a release in a fixed order: open the envelope, check the
 * signature over the decoded payload bytes, then parse those same bytes and test their fields, so
 * no payload field is read before its signature holds. Expiry and version are judged last. Nothing
 * is kept between calls; the key, the running version and the time arrive with the trust argument,
 * and the readers' FormatFailure becomes the one invalid-metadata text.
 */
#include "release_verification.h"

#include "release_artifact.h"
#include <api/grant_verification.h>
#include <model/bounded_json.h>
#include <model/failures/api_failure.h>
#include <model/failures/format_failure.h>
#include <model/failures/software_update_failure.h>
#include <model/https_url.h>
#include <model/json_readers.h>
#include <model/release_version.h>
#include <model/texts/update_texts.h>
#include <support/ed25519.h>

namespace tavrin {

using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 largestPackage = 512LL * 1024 * 1024;
constexpr qint64 issueClockSkew = 300; // seconds the issue time may lie ahead

const char releaseKind[] = "quorvel-vpn-client-release-v1";

[[noreturn]] void failFormat()
{
    throw SoftwareUpdateFailure(updateMetadataInvalidText());
}

struct SignedMetadata {
    QByteArray payload;
    QByteArray signature;
};

SignedMetadata readEnvelope(const QByteArray &bytes, const QUrl &source)
{
    // The size is tested before parsing, so an oversized body costs no parse.
    if (!isHttpsUrl(source) || bytes.size() > maxMetadataBytes)
        failFormat();
    const std::optional<Json> envelope = json::parseBoundedObject(bytes);
    if (!envelope)
        failFormat();
    return {json::decodeUrlBase64(json::requiredText(*envelope, "signed_payload")),
            json::decodeUrlBase64(json::requiredText(*envelope, "signature"))};
}

void requireSignature(const QString &publicKeyText, const SignedMetadata &metadata)
{
    QByteArray key;
    // An unusable key is reported with the signature text, not as a format error, since nothing
    // can be verified with it.
    try {
        // The grants' key, refused the same way when it is weak or broken.
        key = loadVerificationKey(publicKeyText);
    } catch (const ApiFailure &) {
        throw SoftwareUpdateFailure(updateSignatureText());
    }
    // The payload is verified exactly as decoded, nothing put before it.
    if (!verifyEd25519(key, metadata.payload, metadata.signature))
        throw SoftwareUpdateFailure(updateSignatureText());
}

// The type is tested first because get throws on a value that is not text, and that JSON exception
// is not one the caller turns into the format text.
bool memberEquals(const Json &object, const char *key, const QString &expected)
{
    const Json &value = json::memberOrNull(object, key);
    return value.is_string() && QString::fromStdString(value.get<std::string>()) == expected;
}

QUrl packageUrl(const Json &payload)
{
    // StrictMode makes Qt refuse a malformed address instead of repairing it, so the address
    // tested is the one that was signed.
    const QUrl url(json::requiredText(payload, "url"), QUrl::StrictMode);
    if (!url.isValid())
        failFormat();
    return url;
}

bool packageFits(const SoftwareUpdateRelease::Fields &fields)
{
    // A link has no file to verify, so a digest or a size other than 0 contradicts the platform.
    if (fields.platform == QLatin1String("ios"))
        return isIosUpdateLink(fields.url) && fields.sha256.isEmpty() && fields.size == 0;
    // Even a signed address must stay on the origin that served the metadata.
    return isHttpsUrl(fields.url) && sameOrigin(fields.url, fields.source) && !fields.url.hasFragment()
        && matchesReleaseArtifact(fields.url, fields.platform, fields.version) && !fields.sha256.isEmpty()
        && fields.size >= 1 && fields.size <= largestPackage;
}

// The release the payload describes; every broken rule is a format error.
SoftwareUpdateRelease readRelease(const QByteArray &payload, const QUrl &source, const QString &platform,
                                  const QDateTime &nowUtc)
{
    const std::optional<Json> object = json::parseBoundedObject(payload);
    if (!object)
        failFormat();
    const bool ios = platform == QLatin1String("ios");
    SoftwareUpdateRelease::Fields fields;
    fields.source = source;
    fields.platform = platform;
    fields.version = json::requiredText(*object, "version");
    fields.url = packageUrl(*object);
    // The digest may be left out for iOS alone; the size must be present there too, as 0.
    fields.sha256 = ios ? json::optionalText(*object, "sha256") : json::requiredText(*object, "sha256");
    fields.size = json::requiredCount(*object, "size");
    const QDateTime issuedAt = json::timestamp(*object, "issued_at");
    fields.expiresAt = json::timestamp(*object, "expires_at");
    fields.notes = json::optionalText(*object, "notes");

    const qint64 validity = issuedAt.secsTo(fields.expiresAt);
    // The payload must name its own kind and platform, so a valid signature over another kind of
    // document, or over another platform's release, is not accepted here. An issue time 300 s
    // ahead still passes and 301 s does not; a validity of exactly 2592000 s passes.
    const bool accepted = memberEquals(*object, "kind", QLatin1String(releaseKind))
        && memberEquals(*object, "platform", platform) && packageFits(fields)
        && issuedAt <= nowUtc.addSecs(issueClockSkew) && fields.expiresAt > issuedAt
        && validity <= longestReleaseValidity;
    if (!accepted)
        failFormat();
    // The record checks the rest: version form, digest form, notes length.
    return SoftwareUpdateRelease::create(std::move(fields));
}

} // namespace

QString releaseMetadataPath(const QString &platform)
{
    return QStringLiteral("/v1/client/releases/") + platform + QStringLiteral(".json");
}

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const auto candidateVersion = ReleaseVersion::parse(candidate);
    const auto currentVersion = ReleaseVersion::parse(current);
    if (!candidateVersion || !currentVersion)
        failFormat();
    return isNewerRelease(*candidateVersion, *currentVersion);
}

std::optional<SoftwareUpdateRelease> verifySoftwareUpdateMetadata(const QByteArray &bytes, const QUrl &source,
                                                                  const QString &platform, const ReleaseTrust &trust)
{
    std::optional<SoftwareUpdateRelease> release;
    try {
        const SignedMetadata metadata = readEnvelope(bytes, source);
        requireSignature(trust.publicKeyText, metadata);
        release = readRelease(metadata.payload, source, platform, trust.nowUtc);
    } catch (const FormatFailure &) {
        // The readers name the member; the user is told one thing for all.
        failFormat();
    }
    // The moment of expiry already counts as expired. This comes before the version test, so
    // expired metadata is an error even when its release is not newer.
    if (release->expiresAt() <= trust.nowUtc)
        throw SoftwareUpdateFailure(updateMetadataExpiredText());
    if (!isNewerVersion(release->version(), trust.currentVersion))
        return std::nullopt;
    return release;
}

} // namespace tavrin
