#include "../session_protection.h"

#include "dpapi.h"

#include <new>

namespace tavrin::host {

namespace {

// The output buffer Windows allocates for us. Whatever happens between the
// call and the copy, it is overwritten with zeros before it goes back to the
// heap: it holds either the plain secret or its protected form.
class WindowsOutput {
public:
    WindowsOutput() = default;
    WindowsOutput(const WindowsOutput &) = delete;
    WindowsOutput &operator=(const WindowsOutput &) = delete;

    ~WindowsOutput()
    {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }

    DATA_BLOB blob{0, nullptr};
};

enum class Direction { Protect, Unprotect };

ProtectionOutcome transform(Direction direction, const std::vector<unsigned char> &input,
                            std::vector<unsigned char> &result)
{
    if (input.size() > MAXDWORD) {
        result.clear();
        return ProtectionOutcome::Failed;
    }

    // DPAPI never writes through the input blob; the cast only satisfies its
    // non-const declaration. An empty input still gets a valid pointer.
    BYTE none = 0;
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(input.size());
    in.pbData = input.empty() ? &none : const_cast<BYTE *>(input.data());

    // Current user's scope (no CRYPTPROTECT_LOCAL_MACHINE), no description,
    // no additional entropy, no prompt, and never any user interface: the
    // host answers on the UI thread and must not block on a dialog.
    WindowsOutput out;
    const BOOL done = direction == Direction::Protect
        ? protectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)
        : unprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob);
    if (!done) {
        result.clear();
        return ProtectionOutcome::Failed;
    }

    // Built aside and moved in last, so `result` may be the caller's `input`;
    // what it held before may be the plain secret, so it is wiped, not freed.
    std::vector<unsigned char> copy;
    try {
        copy.assign(out.blob.pbData, out.blob.pbData + out.blob.cbData);
    } catch (const std::bad_alloc &) {
        result.clear();
        return ProtectionOutcome::Failed;
    }
    wipe(result);
    result = std::move(copy);
    return ProtectionOutcome::Succeeded;
}

} // namespace

ProtectionOutcome protectForCurrentUser(const std::vector<unsigned char> &plain, std::vector<unsigned char> &blob)
{
    return transform(Direction::Protect, plain, blob);
}

ProtectionOutcome unprotectForCurrentUser(const std::vector<unsigned char> &blob, std::vector<unsigned char> &plain)
{
    return transform(Direction::Unprotect, blob, plain);
}

void wipe(std::vector<unsigned char> &bytes)
{
    if (!bytes.empty())
        SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace tavrin::host
