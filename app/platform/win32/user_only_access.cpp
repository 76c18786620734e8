/*
 * Reads the user's SID from the process token and builds a one-entry access list from it, which
 * the security descriptor and, through that, the creation attributes point to. These pieces refer
 * to each other by address, so the buffers must not be resized once the constructor is done. The
 * same list serves new objects through the attributes and existing ones through applyTo.
 */
#include "user_only_access.h"

#include <aclapi.h>

namespace tavrin::platform {

namespace {

// The TOKEN_USER of this process: the user's SID follows the header, which
// points at it, so the buffer is moved, never copied.
std::vector<unsigned char> tokenUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // Called without a buffer, this fails but reports the bytes needed; a size still zero counts
    // as failure below.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!read)
        return {};
    return user;
}

} // namespace

UserOnlyAccess::UserOnlyAccess(Kind kind) : m_user(tokenUser())
{
    if (m_user.empty())
        return;
    PSID sid = reinterpret_cast<const TOKEN_USER *>(m_user.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already counts the SID's first four bytes, so this leaves four spare: a
    // 28-byte SID gives 8 + 12 + 28 = 48.
    m_list.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    const DWORD inheritance = kind == Kind::directory ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    auto *list = reinterpret_cast<ACL *>(m_list.data());
    // The first failing step ends the chain and leaves m_ready false. The protected bit keeps the
    // parent's inheritable entries out at creation.
    m_ready = InitializeAcl(list, DWORD(m_list.size()), ACL_REVISION)
        && AddAccessAllowedAceEx(list, ACL_REVISION, inheritance, FILE_ALL_ACCESS, sid)
        && InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION)
        && SetSecurityDescriptorDacl(&m_descriptor, TRUE, list, FALSE)
        && SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    m_attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &m_descriptor, FALSE};
}

bool UserOnlyAccess::applyTo(HANDLE handle) const
{
    auto *list = reinterpret_cast<ACL *>(const_cast<unsigned char *>(m_list.data()));
    // Without the protected flag, Windows could merge the parent's inheritable entries into the
    // list.
    return m_ready
        && SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, list, nullptr)
        == ERROR_SUCCESS;
}

bool UserOnlyAccess::applyTo(const wchar_t *path) const
{
    auto *list = reinterpret_cast<ACL *>(const_cast<unsigned char *>(m_list.data()));
    return m_ready
        && SetNamedSecurityInfoW(const_cast<wchar_t *>(path), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 list, nullptr)
        == ERROR_SUCCESS;
}

} // namespace tavrin::platform
