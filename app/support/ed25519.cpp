#include "ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tavrin {
namespace {

constexpr qsizetype publicKeySize = 32;
constexpr qsizetype signatureSize = 64;

using Encoding = std::array<unsigned char, publicKeySize>;

// The field prime 2^255 - 19, little-endian like the key encoding.
constexpr Encoding fieldPrime = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// The y coordinates of the eight points of small order: 0 (order 4, both
// signs of x), 1 (the neutral element), p - 1 (order 2) and the two of the
// order-8 points (each with both signs of x). The sign bit is compared
// masked off, so the variants of 1 and p - 1 with a set sign bit, which are
// not valid encodings anyway, are refused with them.
constexpr std::array<Encoding, 5> smallOrderY = {{
    {0x00},
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
}};

// Compares two little-endian numbers from their most significant byte.
bool lessThan(const Encoding &a, const Encoding &b)
{
    return std::lexicographical_compare(a.crbegin(), a.crend(), b.crbegin(), b.crend());
}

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

bool isStrongEd25519PublicKey(const QByteArray &publicKey32)
{
    if (publicKey32.size() != publicKeySize)
        return false;
    Encoding y{};
    std::copy(publicKey32.cbegin(), publicKey32.cend(), y.begin());
    y.back() &= 0x7f; // the top bit is the sign of x, not part of y
    return lessThan(y, fieldPrime) && std::find(smallOrderY.cbegin(), smallOrderY.cend(), y) == smallOrderY.cend();
}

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
