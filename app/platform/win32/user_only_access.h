#pragma once

// Plain Win32 C++ (no Qt), cross-compiled and run under Wine by
// scripts/check-win32.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace tavrin::platform {

// A security descriptor whose access list grants the current user, and no
// one else, full control, and takes nothing from the parent folder: what a
// file of the storage directory carries in place of a POSIX mode. For a
// directory the one entry is inherited by everything created inside.
class UserOnlyAccess {
public:
    enum class Kind { file, directory };

    // Builds the descriptor for the user of this process's token.
    explicit UserOnlyAccess(Kind kind);
    UserOnlyAccess(const UserOnlyAccess &) = delete;
    UserOnlyAccess &operator=(const UserOnlyAccess &) = delete;

    // False when the token or the access list could not be read or built;
    // then nothing below may be used.
    bool ready() const { return m_ready; }

    // Attributes that create a file or directory with this access list.
    SECURITY_ATTRIBUTES *attributes() { return &m_attributes; }

    // Puts the access list on the open `handle` (opened with WRITE_DAC) or
    // the existing `path`, replacing every entry it had. False on failure.
    bool applyTo(HANDLE handle) const;
    bool applyTo(const wchar_t *path) const;

private:
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_list;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ready = false;
};

} // namespace tavrin::platform
