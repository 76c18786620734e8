#pragma once

#include <cstddef>

namespace tavrin::platform {

// Reads exactly `size` bytes from `descriptor` into `data`, going on after
// short reads and reads a signal interrupted. False on an error or an end of
// file before `size` bytes.
bool readFully(int descriptor, void *data, std::size_t size);

// Writes all `size` bytes of `data` to `descriptor`, going on after short
// writes and writes a signal interrupted. False on an error.
bool writeFully(int descriptor, const void *data, std::size_t size);

} // namespace tavrin::platform
