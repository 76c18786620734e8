/*
 * Forwards each protect or unprotect request to the matching DPAPI function, after noting in a
 * global record which optional pointers were non-null and which flags were passed.
 */
#include "recording_dpapi.h"

RecordedDpapiCall lastProtect;
RecordedDpapiCall lastUnprotect;

namespace tavrin::host {

BOOL protectData(DATA_BLOB *input, LPCWSTR description, DATA_BLOB *entropy, PVOID reserved,
                 CRYPTPROTECT_PROMPTSTRUCT *prompt, DWORD flags, DATA_BLOB *output)
{
    // Assigning a whole record drops the values of the previous call. It happens before the real
    // call, so a call that fails is recorded as well.
    lastProtect = {true, description != nullptr, entropy != nullptr, reserved != nullptr, prompt != nullptr, flags};
    return CryptProtectData(input, description, entropy, reserved, prompt, flags, output);
}

BOOL unprotectData(DATA_BLOB *input, LPWSTR *description, DATA_BLOB *entropy, PVOID reserved,
                   CRYPTPROTECT_PROMPTSTRUCT *prompt, DWORD flags, DATA_BLOB *output)
{
    lastUnprotect = {true, description != nullptr, entropy != nullptr, reserved != nullptr, prompt != nullptr, flags};
    return CryptUnprotectData(input, description, entropy, reserved, prompt, flags, output);
}

} // namespace tavrin::host
