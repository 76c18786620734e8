#pragma once

// The two Windows data protection calls of the session protection, made
// through this seam so that the Windows test can see every argument they
// are made with. Same parameters and results as CryptProtectData and
// CryptUnprotectData.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first, in a block of its own so that sorting keeps it there:
// wincrypt.h uses its types without including it.
#include <windows.h>

#include <wincrypt.h>

namespace tavrin::host {

// Passes everything on to CryptProtectData.
BOOL protectData(DATA_BLOB *input, LPCWSTR description, DATA_BLOB *entropy, PVOID reserved,
                 CRYPTPROTECT_PROMPTSTRUCT *prompt, DWORD flags, DATA_BLOB *output);

// Passes everything on to CryptUnprotectData.
BOOL unprotectData(DATA_BLOB *input, LPWSTR *description, DATA_BLOB *entropy, PVOID reserved,
                   CRYPTPROTECT_PROMPTSTRUCT *prompt, DWORD flags, DATA_BLOB *output);

} // namespace tavrin::host
