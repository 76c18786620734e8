/*
 * Moves an exact byte count through a descriptor, with both directions sharing one loop.
 */
#include "descriptor_transfer.h"

#include <unistd.h>

#include <cerrno>

namespace tavrin::platform {

namespace {

// The one loop behind both directions: `call` is ::read or ::write.
template<typename Byte, typename Call>
bool transferFully(int descriptor, Byte *data, std::size_t size, Call call)
{
    while (size > 0) {
        const ssize_t count = call(descriptor, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is end of file on a read; repeating the call could loop for ever.
        if (count <= 0)
            return false;
        // If 4 of 10 bytes moved, the next call handles 6, starting at data + 4.
        data += count;
        size -= std::size_t(count);
    }
    return true;
}

} // namespace

bool readFully(int descriptor, void *data, std::size_t size)
{
    return transferFully(descriptor, static_cast<char *>(data), size, ::read);
}

bool writeFully(int descriptor, const void *data, std::size_t size)
{
    return transferFully(descriptor, static_cast<const char *>(data), size, ::write);
}

} // namespace tavrin::platform
