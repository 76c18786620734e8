#include "grant_verification.h"

#include <model/bounded_json.h>
#include <model/failures/api_failure.h>
#include <model/failures/format_failure.h>
#include <model/json_readers.h>
#include <model/texts/format_texts.h>
#include <model/texts/grant_texts.h>
#include <support/ed25519.h>

#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrin {

using Json = nlohmann::ordered_json;

namespace {

constexpr qsizetype verificationKeySize = 32;
constexpr qsizetype signatureSize = 64;
constexpr qsizetype largestSignedPayload = 32768;

// A JSON integer as sign and magnitude. nlohmann stores non-negative integers
// as unsigned and negative ones as signed, so 5 and 5 may sit in different
// C++ types, and no single 64-bit type holds both -1 and 2^64-1.
struct Integer {
    bool negative = false;
    std::uint64_t magnitude = 0;

    bool operator==(const Integer &) const = default;
};

Integer integerOf(const Json &value)
{
    if (value.is_number_unsigned())
        return {false, value.get<std::uint64_t>()};
    const auto signedValue = value.get<std::int64_t>();
    if (signedValue >= 0)
        return {false, std::uint64_t(signedValue)};
    // -(v + 1) cannot overflow, even for the smallest int64.
    return {true, std::uint64_t(-(signedValue + 1)) + 1};
}

// A real equals an integer only when it has the exact same value: going
// through double would make 2^53 + 1 equal to 2^53.
bool realEqualsInteger(double real, const Json &integer)
{
    constexpr double twoTo64 = 18446744073709551616.0;
    if (!std::isfinite(real) || std::trunc(real) != real || real >= twoTo64 || real <= -twoTo64)
        return false;
    const Integer realValue = real < 0 ? Integer{true, std::uint64_t(-real)} : Integer{false, std::uint64_t(real)};
    return realValue == integerOf(integer);
}

bool numbersEqual(const Json &a, const Json &b)
{
    if (a.is_number_float() && b.is_number_float())
        return a.get<double>() == b.get<double>();
    if (a.is_number_float())
        return realEqualsInteger(a.get<double>(), b);
    if (b.is_number_float())
        return realEqualsInteger(b.get<double>(), a);
    return integerOf(a) == integerOf(b);
}

// Decodes the signed bytes as a JSON object; anything else, also text that
// is not JSON at all, is refused the same way.
Json payloadObject(const QByteArray &payload)
{
    std::optional<Json> object = json::parseBoundedObject(payload);
    if (!object)
        throw FormatFailure(notJsonObjectText());
    return std::move(*object);
}

} // namespace

Json grantRequestBody(const QString &nodeId, bool allowAlternatePath)
{
    Json body = Json::object();
    body["node_id"] = nodeId.toStdString();
    body["capabilities"] = Json::array({"xray"});
    if (allowAlternatePath)
        body["allow_alternate_path"] = true;
    return body;
}

QByteArray loadVerificationKey(const QString &keyText)
{
    const QString text = keyText.trimmed();
    if (text.isEmpty())
        throw ApiFailure(missingVerificationKeyText());
    QByteArray key;
    try {
        key = json::decodeUrlBase64(text);
    } catch (const FormatFailure &) {
        // Not base64url at all is as unusable as the wrong length.
    }
    // A weak key would let anyone forge grants: refuse it like a broken one.
    if (key.size() != verificationKeySize || !isStrongEd25519PublicKey(key))
        throw ApiFailure(invalidVerificationKeyText());
    return key;
}

bool _equalJson(const Json &a, const Json &b)
{
    // An explicit work list instead of recursion: the values come from the
    // network, and a deeply nested one must not be able to exhaust the stack.
    std::vector<std::pair<const Json *, const Json *>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [left, right] = pending.back();
        pending.pop_back();
        if (left->is_number() && right->is_number()) {
            if (!numbersEqual(*left, *right))
                return false;
        } else if (left->type() != right->type()) {
            return false;
        } else if (left->is_object()) {
            if (left->size() != right->size())
                return false;
            for (const auto &[key, value] : left->items()) {
                const auto found = right->find(key);
                if (found == right->end())
                    return false;
                pending.emplace_back(&value, &*found);
            }
        } else if (left->is_array()) {
            if (left->size() != right->size())
                return false;
            for (std::size_t index = 0; index < left->size(); ++index)
                pending.emplace_back(&(*left)[index], &(*right)[index]);
        } else if (*left != *right) {
            return false;
        }
    }
    return true;
}

ProxyProfile verifyGrantResponse(const Json &response, const QByteArray &verificationKey, const QString &nodeId,
                                 const QString &deviceId, const QDateTime &nowUtc)
{
    const QByteArray payload = json::decodeUrlBase64(json::requiredText(response, "signed_payload"));
    const QByteArray signature = json::decodeUrlBase64(json::requiredText(response, "signature"));
    if (payload.size() > largestSignedPayload || signature.size() != signatureSize
        || !verifyEd25519(verificationKey, payload, signature)) {
        throw ApiFailure(grantSignatureText());
    }

    const Json signedGrant = payloadObject(payload);
    const Json &manifest = json::memberOrNull(response, "manifest");
    if (!manifest.is_object())
        throw FormatFailure(notJsonObjectText());
    if (!_equalJson(signedGrant, manifest))
        throw ApiFailure(grantCopyMismatchText());

    // From here on only the signed content counts; the manifest has served its
    // purpose as a cross-check.
    ProxyProfile profile = ProxyProfile::fromJson(signedGrant, nodeId, deviceId, nowUtc);
    if (json::timestamp(response, "expires_at") != profile.expiresAt())
        throw ApiFailure(grantValidityMismatchText());
    return profile;
}

std::optional<qint64> grantRevisionNumber(const ProxyProfile &profile)
{
    // ASCII digits only: QString::toLongLong alone would also take
    // surrounding spaces and a leading "+".
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+")));
    if (!integer.match(profile.revision()).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = profile.revision().toLongLong(&ok);
    // Skipping it would let a grant of any age through the replay order.
    if (!ok)
        throw FormatFailure(invalidGrantText());
    return number;
}

} // namespace tavrin
