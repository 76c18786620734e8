#pragma once

// Plain Win32 C++ (no Qt), cross-compiled and run under Wine by
// scripts/check-win32.

#include <windows.h>

namespace tavrin::platform {

// A DLL of the system directory, loaded for the lifetime of this object.
// Only System32 is searched: a DLL of the same name placed in the
// application's folder or the current directory is never picked up.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t *name) : m_module(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
    }
    ~SystemLibrary()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    SystemLibrary(const SystemLibrary &) = delete;
    SystemLibrary &operator=(const SystemLibrary &) = delete;

    explicit operator bool() const { return m_module != nullptr; }

    // The exported function `name` as `Function`, or null when absent.
    template<typename Function>
    Function find(const char *name) const
    {
        if (!m_module)
            return nullptr;
        // Through void(*)(), the one function type every compiler accepts as
        // a go-between for unrelated function pointer types.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
    }

private:
    HMODULE m_module;
};

} // namespace tavrin::platform
