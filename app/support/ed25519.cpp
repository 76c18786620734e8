#include "ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace tavrin {
namespace {

constexpr qsizetype publicKeySize = 32;
constexpr qsizetype signatureSize = 64;

struct OpenSslFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

bool verify(const QByteArray &publicKey32, const QByteArray &message, const QByteArray &signature64)
{
    const std::unique_ptr<EVP_PKEY, OpenSslFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey32), size_t(publicKey32.size())));
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, OpenSslFree> context(EVP_MD_CTX_new());
    // Ed25519 hashes internally; it takes no separate digest.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), bytes(signature64), size_t(signature64.size()), bytes(message),
                            size_t(message.size()))
        == 1;
}

} // namespace

bool verifyEd25519(const QByteArray &publicKey32, const QByteArray &message, const QByteArray &signature64)
{
    if (publicKey32.size() != publicKeySize || signature64.size() != signatureSize)
        return false;
    const bool verified = verify(publicKey32, message, signature64);
    // A refused signature leaves entries on this thread's OpenSSL error queue.
    // Qt's TLS backend shares that queue and would read them as errors of the
    // next TLS operation, so they are dropped here.
    if (!verified)
        ERR_clear_error();
    return verified;
}

} // namespace tavrin
