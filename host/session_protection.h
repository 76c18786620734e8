#pragma once

// Protection of small secrets for the current operating-system user. Plain
// C++ on purpose: the Windows implementation builds with mingw-w64 alone and
// is exercised under Wine without Qt.

#include <vector>

namespace tavrin::host {

enum class ProtectionOutcome { Succeeded, Failed };

// Turns `plain` into a blob that only the current user can turn back. On
// failure `blob` is left empty. Never throws.
ProtectionOutcome protectForCurrentUser(const std::vector<unsigned char> &plain, std::vector<unsigned char> &blob);

// Turns a blob made by protectForCurrentUser back into the bytes. A blob of
// another user, another machine's key or a damaged one fails, and `plain` is
// left empty. Never throws.
ProtectionOutcome unprotectForCurrentUser(const std::vector<unsigned char> &blob, std::vector<unsigned char> &plain);

// Overwrites the bytes with zeros in a way the compiler may not drop, then
// empties the vector.
void wipe(std::vector<unsigned char> &bytes);

} // namespace tavrin::host
