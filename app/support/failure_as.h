#pragma once

#include <exception>

namespace tavrin {

// The failure held by `failure` as a `T` (or a class derived from it), or
// nullptr when it holds something else or nothing. The pointer stays valid
// while `failure` holds the exception: clang's and gcc's runtimes (mingw-w64
// included) rethrow the held object itself, not a copy.
template<typename T>
const T *failureAs(const std::exception_ptr &failure)
{
    if (!failure)
        return nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const T &found) {
        return &found;
    } catch (...) {
        return nullptr;
    }
}

} // namespace tavrin
