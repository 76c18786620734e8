#include <platform/wininet_notification.h>

#include <windows.h>

namespace tavrin::platform {

namespace {

// The two options of wininet.h, spelled out so this file needs no WinINet
// headers or import library: the DLL is loaded only when a switch happens.
constexpr DWORD settingsChangedOption = 39; // INTERNET_OPTION_SETTINGS_CHANGED
constexpr DWORD refreshOption = 37;         // INTERNET_OPTION_REFRESH

using SetOption = BOOL(WINAPI *)(void *internet, DWORD option, void *buffer, DWORD length);

} // namespace

void _notifyWinInet()
{
    HMODULE wininet = LoadLibraryW(L"wininet.dll");
    if (!wininet)
        return;
    const auto setOption =
        reinterpret_cast<SetOption>(reinterpret_cast<void *>(GetProcAddress(wininet, "InternetSetOptionW")));
    if (setOption) {
        setOption(nullptr, settingsChangedOption, nullptr, 0);
        setOption(nullptr, refreshOption, nullptr, 0);
    }
    FreeLibrary(wininet);
}

} // namespace tavrin::platform
