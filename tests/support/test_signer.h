#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin::test {

// A throw-away Ed25519 key pair made in memory on first use, standing in for
// the controller's signing key. Tests configure the client with
// publicKeyText() and serve grants signed with sign().
struct TestSigner {
    // The raw 32-byte public key, and the same as base64url without padding
    // (43 characters), the form the client's build setting takes.
    static QByteArray publicKey();
    static QString publicKeyText();
    // The 64-byte signature of `message`.
    static QByteArray sign(const QByteArray &message);
    // Signs with this Ed25519 private key (PEM) from now on, in place of the
    // throw-away one: the demo's key, whose public half its build trusts.
    static void adoptKey(const QByteArray &privateKeyPem);
};

// Base64url without padding, as the controller writes it.
QString urlBase64(const QByteArray &bytes);

// A grant object with every member, valid for `nodeId` and `deviceId` until
// `expiresAt`: a named host, a REALITY key, a 16-digit short id, vision flow,
// an empty "mldsa_verify", revision 1, egress 203.0.113.10 in "JP".
nlohmann::ordered_json grantObject(const QString &nodeId, const QString &deviceId, const QDateTime &expiresAt);

struct SignedGrantOptions {
    // The readable copy; the grant itself when not given.
    std::optional<nlohmann::ordered_json> manifest;
    // The outer "expires_at"; the grant's own when not given.
    std::optional<nlohmann::ordered_json> expiresAt;
    // Pads the signed JSON text with trailing spaces to exactly this many
    // bytes (still the same JSON object). Throws std::invalid_argument when
    // the grant is already longer.
    std::optional<qsizetype> payloadSize;
};

// A grant response as the controller sends it: the grant's compact JSON as
// "signed_payload", its signature by TestSigner, "manifest" and "expires_at".
nlohmann::ordered_json signedGrantResponse(const nlohmann::ordered_json &grant, const SignedGrantOptions &options = {});

} // namespace tavrin::test
