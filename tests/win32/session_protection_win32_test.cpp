// The Windows session protection against the real DPAPI (under Wine on the
// development machine). Plain C++ so it builds with mingw-w64 alone. Prints
// one "PASS name" or "FAIL name: reason" line per case; scripts/check-win32
// counts them.

#include "../../host/session_protection.h"
#include "recording_dpapi.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using tavrin::host::ProtectionOutcome;
using Bytes = std::vector<unsigned char>;

namespace {

// Grows by one per failed case and decides the exit code of the program.
int failures = 0;

// Runs one case. An empty string from `body` means it passed; any other text is the reason printed
// after the name. Exceptions are not caught here, so one would end the whole run.
void check(const char *name, const std::function<std::string()> &body)
{
    const std::string problem = body();
    if (problem.empty()) {
        std::printf("PASS %s\n", name);
    } else {
        ++failures;
        std::printf("FAIL %s: %s\n", name, problem.c_str());
    }
    // Flushed after each case, so the lines already printed survive if a later case crashes the
    // program.
    std::fflush(stdout);
}

Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Protects and unprotects `plain`; empty when everything held.
std::string roundTrip(const Bytes &plain)
{
    Bytes blob;
    if (tavrin::host::protectForCurrentUser(plain, blob) != ProtectionOutcome::Succeeded)
        return "protect failed";
    // This holds for empty input too: its blob must still contain bytes.
    if (blob.empty() || blob == plain)
        return "the blob is empty or equals the plain bytes";
    // Starts with a filler byte, so that with an empty `plain` an unprotect that reports success
    // without writing its output shows up as a difference.
    Bytes back{0xAA};
    if (tavrin::host::unprotectForCurrentUser(blob, back) != ProtectionOutcome::Succeeded)
        return "unprotect failed";
    if (back != plain)
        return "unprotect gave different bytes";
    return {};
}

// Empty when `call` was made in the current user's scope with nothing but
// the flag that forbids any user interface.
std::string userScopeOnly(const char *what, const RecordedDpapiCall &call)
{
    const std::string name(what);
    if (!call.made)
        return name + " was not called";
    // Compared for equality, not tested as a bit: an added CRYPTPROTECT_LOCAL_MACHINE, which ties
    // the blob to the machine and not to the user, has to fail here as well.
    if (call.flags != CRYPTPROTECT_UI_FORBIDDEN)
        return name + " flags are " + std::to_string(call.flags) + ", not CRYPTPROTECT_UI_FORBIDDEN alone";
    if (call.description || call.entropy || call.reserved || call.prompt)
        return name + " got a description, entropy, reserved pointer or prompt";
    return {};
}

} // namespace

int main()
{
    check("round trip", [] { return roundTrip(bytesOf("{\"version\":1,\"token\":\"0123456789abcdef\"}")); });

    check("empty input round trip", [] { return roundTrip(Bytes()); });

    check("every byte value round trip", [] {
        Bytes all;
        for (int value = 0; value < 256; ++value)
            all.push_back(static_cast<unsigned char>(value));
        return roundTrip(all);
    });

    check("damaged blob fails", [] {
        Bytes blob;
        if (tavrin::host::protectForCurrentUser(bytesOf("remembered login"), blob) != ProtectionOutcome::Succeeded)
            return std::string("protect failed");
        // Damage to the protected payload (its end) and to the header.
        for (const std::size_t position : {blob.size() - 1, blob.size() / 2, std::size_t(0)}) {
            // Each round damages a new copy, so exactly one bit differs from the good blob.
            Bytes damaged = blob;
            // Flipping a bit changes the byte whatever its value, which writing a constant would
            // not guarantee.
            damaged[position] ^= 0x01;
            // Not empty beforehand, so the check below proves that a failure clears the output.
            Bytes plain{0xAA};
            if (tavrin::host::unprotectForCurrentUser(damaged, plain) != ProtectionOutcome::Failed)
                return "a blob damaged at byte " + std::to_string(position) + " was accepted";
            if (!plain.empty())
                return std::string("a failure left bytes in the output");
        }
        return std::string();
    });

    check("random bytes fail", [] {
        Bytes noise;
        // The same sequence on every run: 11, 48, 85 and so on, wrapping past 255. As 37 is odd,
        // the 128 bytes all differ.
        for (int index = 0; index < 128; ++index)
            noise.push_back(static_cast<unsigned char>(index * 37 + 11));
        Bytes plain;
        return tavrin::host::unprotectForCurrentUser(noise, plain) == ProtectionOutcome::Failed
            ? std::string()
            : std::string("noise was accepted as a blob");
    });

    check("output may be the input", [] {
        Bytes data = bytesOf("in place");
        // Input and output are one vector, so a call must be done reading before it overwrites.
        // The || runs left to right: unprotect starts only after protect succeeded, and reads the
        // blob that protect left in `data`.
        if (tavrin::host::protectForCurrentUser(data, data) != ProtectionOutcome::Succeeded
            || tavrin::host::unprotectForCurrentUser(data, data) != ProtectionOutcome::Succeeded)
            return std::string("a call failed");
        return data == bytesOf("in place") ? std::string() : std::string("different bytes came back");
    });

    check("user scope, no entropy, no description, no prompt", [] {
        // Clears what earlier cases recorded, so that `made` can only come from the round trip
        // below.
        lastProtect = {};
        lastUnprotect = {};
        const std::string problem = roundTrip(bytesOf("remembered login"));
        if (!problem.empty())
            return problem;
        const std::string protect = userScopeOnly("protect", lastProtect);
        return protect.empty() ? userScopeOnly("unprotect", lastUnprotect) : protect;
    });

    check("blob made with entropy fails", [] {
        Bytes plain = bytesOf("remembered login");
        char salt[] = "entropy";
        DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.data()};
        // sizeof counts the terminating zero, so the entropy is 8 bytes long for 7 letters.
        DATA_BLOB entropy{sizeof salt, reinterpret_cast<BYTE *>(salt)};
        DATA_BLOB out{0, nullptr};
        // Calls DPAPI directly, because the blob needs entropy, which the protection itself must
        // not pass according to the case above.
        if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::string("CryptProtectData with entropy failed");
        const Bytes blob(out.pbData, out.pbData + out.cbData);
        // DPAPI allocates the output buffer and leaves it to the caller to free with LocalFree;
        // the bytes were copied into `blob` first.
        LocalFree(out.pbData);
        Bytes opened{0xAA};
        return tavrin::host::unprotectForCurrentUser(blob, opened) == ProtectionOutcome::Failed && opened.empty()
            ? std::string()
            : std::string("a blob bound to entropy was opened without it");
    });

    return failures == 0 ? 0 : 1;
}
