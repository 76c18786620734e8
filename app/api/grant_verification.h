#pragma once

#include <model/proxy_profile.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The synchronous checks of a connection grant: what the client asks for, and
// how it decides that an answer is an authentic, untampered, current grant
// for this node and device.
namespace tavrin {

// The body of POST /v1/connect/grants. "allow_alternate_path" is only sent
// when true.
nlohmann::ordered_json grantRequestBody(const QString &nodeId, bool allowAlternatePath);

// The raw 32-byte Ed25519 key from its configured base64url text. Throws
// ApiFailure with the missing-key text when the text is empty, the
// invalid-key text when it is not 32 bytes of base64url or not a strong key
// (a point of small order, or a non-canonical encoding).
QByteArray loadVerificationKey(const QString &keyText);

// Deep JSON equality that ignores member order and compares numbers by value
// (1 equals 1.0, exactly, also beyond 2^53). An object never equals an array.
bool _equalJson(const nlohmann::ordered_json &a, const nlohmann::ordered_json &b);

// Verifies a grant response and returns the profile of its signed content.
// Throws ApiFailure with the signature text for a bad or wrong-size
// signature or a payload over 32,768 bytes, the copy-mismatch text when the
// manifest differs from the signed object, the validity-mismatch text when
// the outer "expires_at" differs from the signed one; FormatFailure for a
// missing member, bad base64url, a payload or manifest that is not a JSON
// object, and every failure of ProxyProfile::fromJson.
ProxyProfile verifyGrantResponse(const nlohmann::ordered_json &response, const QByteArray &verificationKey,
                                 const QString &nodeId, const QString &deviceId, const QDateTime &nowUtc);

// The revision as a number for ordering grants of one node: a decimal
// integer with an optional minus sign; none for any other text, which is
// then neither compared nor recorded. Throws FormatFailure with the
// invalid-grant text for an integer beyond 64 bits, which could not be ordered.
std::optional<qint64> grantRevisionNumber(const ProxyProfile &profile);

} // namespace tavrin
