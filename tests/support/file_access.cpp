/*
 * Renders the permissions of a path as comparable text, with one implementation for Windows access
 * lists and one for POSIX modes. accessOf reads the real state while privateAccess composes the
 * expected string separately, so both must agree in wording, order and digit width. Failed reads
 * come back as bracketed text, which a comparison then shows.
 */
#include "file_access.h"

#include <QStringList>

#ifdef Q_OS_WIN
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#else
#include <QFile>

#include <sys/stat.h>
#endif

namespace tavrin::test {

#ifdef Q_OS_WIN

namespace {

const wchar_t *wide(const QString &path)
{
    // wchar_t is 16 bits on Windows, like QString's units. The pointer belongs to `path` and is
    // valid only while that string lives unchanged.
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

QString sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("<unreadable SID>");
    const QString result = QString::fromWCharArray(text);
    // The system allocated the text with LocalAlloc; `result` already holds its own copy.
    LocalFree(text);
    return result;
}

QString currentUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return QStringLiteral("<no token>");
    // Receives a TOKEN_USER followed by the SID it points to, so the SID must be turned into text
    // before the buffer goes out of scope. A SID takes at most 68 bytes, so 256 leave ample room.
    unsigned char buffer[256] = {};
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return read ? sidText(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid) : QStringLiteral("<no user>");
}

QString entryText(const ACE_HEADER *header)
{
    // Only the plain allow entry is read as mask plus SID here; other types are shown by number.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
        return QStringLiteral("entry of type %1").arg(header->AceType);
    const auto *allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE *>(header);
    // The SID is stored inline from SidStart on, so the address of that field is the SID itself.
    // The mask is padded to eight hex digits, as in privateAccess.
    QString text = QStringLiteral("allow %1 %2")
                       .arg(sidText(PSID(&allowed->SidStart)))
                       .arg(allowed->Mask, 8, 16, QLatin1Char('0'));
    if (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
        text += QStringLiteral(" passed on");
    if (header->AceFlags & INHERITED_ACE)
        text += QStringLiteral(" inherited");
    return text;
}

} // namespace

QString accessText(void *descriptor)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)
        || !GetSecurityDescriptorControl(descriptor, &control, &revision))
        return QStringLiteral("<unreadable>");
    QStringList parts{(control & SE_DACL_PROTECTED) ? QStringLiteral("protected") : QStringLiteral("unprotected")};
    // An absent, null or empty list adds nothing, leaving the protection word alone.
    for (DWORD index = 0; present && list && index < list->AceCount; ++index) {
        void *entry = nullptr;
        if (GetAce(list, index, &entry))
            parts << entryText(static_cast<const ACE_HEADER *>(entry));
    }
    return parts.join(QStringLiteral("; "));
}

QString accessOf(const QString &path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &descriptor)
        != ERROR_SUCCESS)
        return QStringLiteral("<unreadable>");
    // The access list lies inside the descriptor, so the text is built before the descriptor is
    // freed.
    const QString text = accessText(descriptor);
    LocalFree(descriptor);
    return text;
}

QString privateAccess(bool directory)
{
    // Has the form accessText gives for a protected list with one entry, for example "protected;
    // allow <SID> 001f01ff passed on" for a directory. An inherited or additional entry makes the
    // comparison fail.
    return QStringLiteral("protected; allow %1 %2%3")
        .arg(currentUser())
        .arg(FILE_ALL_ACCESS, 8, 16, QLatin1Char('0'))
        .arg(directory ? QStringLiteral(" passed on") : QString());
}

bool openToEveryone(const QString &path, bool directory)
{
    // "Everyone" (WD) with full control, passed on inside a directory.
    const wchar_t *text = directory ? L"D:(A;OICI;FA;;;WD)" : L"D:(A;;FA;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
    // `list` points into `descriptor`, which is therefore freed only afterwards. The UNPROTECTED
    // flag is what lets the parent's entries in.
    const bool set = SetNamedSecurityInfoW(const_cast<wchar_t *>(wide(path)), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, list, nullptr)
        == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
}

bool accessIsKept()
{
    // Wine's ntdll exports this function and the Windows one does not. ntdll is loaded in every
    // process, so its handle needs no LoadLibrary.
    return !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
}

#else

QString accessOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("<unreadable>");
    // The mask drops the file type but keeps the permission and special bits: 0100600 becomes
    // 0600, printed as "0" plus "600".
    return QStringLiteral("0%1").arg(status.st_mode & 07777, 3, 8, QLatin1Char('0'));
}

QString privateAccess(bool directory)
{
    return directory ? QStringLiteral("0700") : QStringLiteral("0600");
}

bool openToEveryone(const QString &path, bool directory)
{
    return ::chmod(QFile::encodeName(path).constData(), directory ? 0755 : 0644) == 0;
}

bool accessIsKept()
{
    return true;
}

#endif

} // namespace tavrin::test
