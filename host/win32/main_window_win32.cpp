#include "main_window.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <dwmapi.h>

namespace tavrin::host {

namespace {

// Older SDK headers lack the attribute's name; the value is stable.
constexpr DWORD immersiveDarkModeAttribute = 20;

HWND handleOf(quintptr window)
{
    return reinterpret_cast<HWND>(window);
}

} // namespace

void setWindowCloaked(quintptr window, bool cloaked)
{
    const BOOL value = cloaked;
    DwmSetWindowAttribute(handleOf(window), DWMWA_CLOAK, &value, sizeof value);
}

void applyTitleBarTheme(quintptr window)
{
    DWORD light = 0;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size)
        != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(handleOf(window), immersiveDarkModeAttribute, &dark, sizeof dark);
}

bool postExitMarker(quintptr window)
{
    PostMessageW(handleOf(window), WM_CLOSE, WPARAM(exitMarker), 0);
    return true;
}

// Qt hands every message of its windows to the application's native filters
// before it turns them into events, so the marker is seen while the close
// request still carries it.
struct WindowMessageWatch::Native : QAbstractNativeEventFilter {
    HWND window;
    std::function<void()> exitMarked;

    Native(HWND window_, std::function<void()> exitMarked_) : window(window_), exitMarked(std::move(exitMarked_)) {}

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG &seen = *static_cast<const MSG *>(message);
        if (seen.hwnd != window)
            return false;
        if (seen.message == WM_CLOSE && seen.wParam == WPARAM(exitMarker) && exitMarked)
            exitMarked();
        else if (seen.message == WM_DWMCOLORIZATIONCOLORCHANGED)
            applyTitleBarTheme(reinterpret_cast<quintptr>(window));
        return false; // Qt goes on with the message as usual
    }
};

WindowMessageWatch::WindowMessageWatch(quintptr window, std::function<void()> exitMarked)
    : m_native(std::make_unique<Native>(handleOf(window), std::move(exitMarked)))
{
    QCoreApplication::instance()->installNativeEventFilter(m_native.get());
}

WindowMessageWatch::~WindowMessageWatch()
{
    if (auto *application = QCoreApplication::instance())
        application->removeNativeEventFilter(m_native.get());
}

} // namespace tavrin::host
