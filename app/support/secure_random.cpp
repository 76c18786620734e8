/*
 * Fills an uninitialised buffer from OpenSSL's generator and throws rather than hand back bytes
 * that were never written.
 */
#include "secure_random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tavrin {

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("secure random source unavailable");
    return bytes;
}

} // namespace tavrin
