/*
 * Builds signed grant responses for tests around an Ed25519 key that lasts as long as the process.
 * signingKey() picks the key for both publicKey() and sign(), so the two match as long as
 * adoptKey() is not called between them. signedGrantResponse() serialises a grant, pads it on
 * request, signs those exact bytes and puts payload and signature as base64url text next to a
 * readable copy. Failed OpenSSL calls go through require() and surface as std::runtime_error.
 */
#include "test_signer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tavrin::test {
namespace {

using Json = nlohmann::ordered_json;

struct OpenSslFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    void operator()(BIO *bio) const { BIO_free(bio); }
};

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test signer: ") + what + " failed");
}

std::unique_ptr<EVP_PKEY, OpenSslFree> &adoptedKey()
{
    // A function-local static is built on first use, so adoptKey() works even when called during
    // static initialisation.
    static std::unique_ptr<EVP_PKEY, OpenSslFree> key;
    return key;
}

EVP_PKEY *signingKey()
{
    // Looked up on each call, so a key adopted after the first signature still takes over; a
    // public key handed out before that no longer matches later signatures.
    if (adoptedKey())
        return adoptedKey().get();
    // Runs once. If generation throws, the static stays uninitialised and the next call tries
    // again.
    static const std::unique_ptr<EVP_PKEY, OpenSslFree> key = [] {
        std::unique_ptr<EVP_PKEY, OpenSslFree> made(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        require(made != nullptr, "Ed25519 key generation");
        return made;
    }();
    return key.get();
}

} // namespace

QByteArray TestSigner::publicKey()
{
    QByteArray key(32, '\0');
    size_t size = size_t(key.size());
    // size goes in as the buffer's capacity and comes back as the length written, so both the
    // return code and the 32 bytes are checked.
    require(EVP_PKEY_get_raw_public_key(signingKey(), reinterpret_cast<unsigned char *>(key.data()), &size) == 1
                && size == 32,
            "public key export");
    return key;
}

QString TestSigner::publicKeyText()
{
    return urlBase64(publicKey());
}

QByteArray TestSigner::sign(const QByteArray &message)
{
    const std::unique_ptr<EVP_MD_CTX, OpenSslFree> context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing. It also takes the message whole,
    // hence the one-shot EVP_DigestSign below instead of update calls.
    require(context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, signingKey()) == 1,
            "signing set-up");
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    require(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                           reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
                    == 1
                && size == 64,
            "signing");
    return signature;
}

void TestSigner::adoptKey(const QByteArray &privateKeyPem)
{
    const std::unique_ptr<BIO, OpenSslFree> bio(
        BIO_new_mem_buf(privateKeyPem.constData(), static_cast<int>(privateKeyPem.size())));
    std::unique_ptr<EVP_PKEY, OpenSslFree> key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                                   : nullptr);
    // Checked before the move below, so a PEM that cannot be read, or holds another key type,
    // leaves the key in use untouched.
    require(key && EVP_PKEY_is_a(key.get(), "ED25519"), "reading the Ed25519 key");
    adoptedKey() = std::move(key);
}

QString urlBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

Json grantObject(const QString &nodeId, const QString &deviceId, const QDateTime &expiresAt)
{
    QByteArray realityKey(32, '\0');
    // Fills the key with fixed, distinct bytes 1, 8, 15 up to 31 * 7 + 1 = 218, so that repeated
    // runs give the same text.
    for (int index = 0; index < realityKey.size(); ++index)
        realityKey[index] = char(index * 7 + 1);
    Json grant = Json::object();
    grant["node_id"] = nodeId.toStdString();
    grant["device_id"] = deviceId.toStdString();
    grant["protocol"] = "vless";
    grant["port"] = 443;
    grant["host"] = "edge-1.example.net";
    grant["server_name"] = "www.example.com";
    grant["public_key"] = urlBase64(realityKey).toStdString();
    grant["short_id"] = "6ba85179e30d4fc2";
    grant["uuid"] = "3f2a5c1e-8b4d-4e6f-9a1b-2c3d4e5f6a7b";
    grant["fingerprint"] = "chrome";
    grant["header_type"] = "none";
    grant["flow"] = "xtls-rprx-vision";
    grant["mldsa_verify"] = "";
    grant["revision"] = 1;
    grant["expires_at"] = expiresAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
    grant["expected_egress_ip"] = "203.0.113.10";
    grant["expected_country_code"] = "JP";
    return grant;
}

Json signedGrantResponse(const Json &grant, const SignedGrantOptions &options)
{
    // Serialised once: the signature covers these bytes, and a second dump or later padding would
    // no longer match it.
    QByteArray payload = QByteArray::fromStdString(grant.dump());
    if (options.payloadSize) {
        if (*options.payloadSize < payload.size())
            throw std::invalid_argument("test signer: the grant is longer than the requested payload size");
        // With 500 requested for a 480-byte grant this adds 20 spaces; an equal size adds none.
        payload.append(*options.payloadSize - payload.size(), ' ');
    }
    Json response = Json::object();
    response["signed_payload"] = urlBase64(payload).toStdString();
    response["signature"] = urlBase64(TestSigner::sign(payload)).toStdString();
    // The manifest and the outer expiry lie outside the signature, so a test can make them
    // disagree with the signed payload while the signature stays valid.
    response["manifest"] = options.manifest.value_or(grant);
    // A grant without "expires_at" gives null here instead of throwing.
    response["expires_at"] = options.expiresAt.value_or(grant.value("expires_at", Json()));
    return response;
}

} // namespace tavrin::test
