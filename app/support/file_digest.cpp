/*
 * Hashes the file block by block through one OpenSSL context, then turns the final digest into
 * hex; any failing step returns none instead of a partial result.
 */
#include "file_digest.h"

#include <QFile>

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

namespace tavrin {

std::optional<QString> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    // A megabyte keeps the system calls few without holding the whole core in memory.
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const qint64 read = file.read(buffer.data(), qint64(buffer.size()));
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        // A block can come back short, so only `read` bytes count; the rest may be left from the
        // block before.
        if (EVP_DigestUpdate(context.get(), buffer.data(), size_t(read)) != 1)
            return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::nullopt;
    // SHA-256 fills 32 bytes of the larger array; `length` cuts off the rest, giving 64 digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest.data()), int(length)).toHex());
}

} // namespace tavrin
