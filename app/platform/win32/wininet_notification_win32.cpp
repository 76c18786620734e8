#include "system_library.h"

#include <platform/wininet_notification.h>

#include <atomic>

namespace tavrin::platform {

namespace {

// The two options of wininet.h, spelled out so this file needs no WinINet
// headers or import library: the DLL is loaded only when a switch happens.
constexpr DWORD settingsChangedOption = 39; // INTERNET_OPTION_SETTINGS_CHANGED
constexpr DWORD refreshOption = 37;         // INTERNET_OPTION_REFRESH

using SetOption = BOOL(WINAPI *)(void *internet, DWORD option, void *buffer, DWORD length);

std::atomic<int> notifications{0};

} // namespace

void _notifyWinInet()
{
    ++notifications;
    const SystemLibrary wininet(L"wininet.dll");
    if (const auto setOption = wininet.find<SetOption>("InternetSetOptionW")) {
        setOption(nullptr, settingsChangedOption, nullptr, 0);
        setOption(nullptr, refreshOption, nullptr, 0);
    }
}

int winInetNotificationCount()
{
    return notifications.load();
}

} // namespace tavrin::platform
