#include "single_instance.h"

#include "host_texts.h"

#include <model/texts/product_texts.h>

#include <windows.h>

namespace tavrin::host {

namespace {

// The class of the window later copies look for, together with the title.
constexpr wchar_t windowClassName[] = L"QuorvelVelkVPN.Client.MainWindow";
// The tray icon's callback message, let through for the same reason as the
// activation message.
constexpr UINT trayCallbackMessage = WM_APP + 1;

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

UINT activationMessage()
{
    static const UINT message = RegisterWindowMessageW(wide(activationMessageName));
    return message;
}

UINT taskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

} // namespace

InstanceLock::InstanceLock()
{
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexExW(nullptr, wide(instanceLockName), 0, SYNCHRONIZE);
    const DWORD error = GetLastError();
    if (!mutex) {
        m_state = error == ERROR_ACCESS_DENIED ? State::heldElsewhere : State::failed;
        return;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        m_state = State::heldElsewhere;
        return;
    }
    m_handle = reinterpret_cast<std::intptr_t>(mutex);
    m_state = State::acquired;
}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    if (m_handle)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = 0;
}

std::optional<quintptr> findRunningWindow()
{
    if (HWND window = FindWindowW(windowClassName, wide(productNameText())))
        return reinterpret_cast<quintptr>(window);
    return std::nullopt;
}

void activateRunningWindow(quintptr window)
{
    HWND target = reinterpret_cast<HWND>(window);
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    // The running client may only bring itself forward if this copy, which
    // the user just started and so owns the foreground, allows it.
    AllowSetForegroundWindow(process);
    PostMessageW(target, activationMessage(), 0, 0);
}

struct InstancePresence::Native {
    PresenceCalls calls;
    HWND window = nullptr;
    bool blockingShutdown = false;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
};

LRESULT CALLBACK InstancePresence::Native::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *native = reinterpret_cast<Native *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!native || native->window != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return native->handle(message, wParam, lParam);
}

LRESULT InstancePresence::Native::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == activationMessage() && wParam == 0 && lParam == 0) {
        if (calls.activate)
            calls.activate();
        return 0;
    }
    if (message == taskbarCreatedMessage()) {
        if (calls.taskbarCreated)
            calls.taskbarCreated();
        return 0;
    }
    if (message == WM_QUERYENDSESSION) {
        // Windows shows the reason while the proxy is put back and the core
        // stopped, and only then.
        if (calls.sessionEnding && calls.sessionEnding())
            blockingShutdown = ShutdownBlockReasonCreate(window, wide(sessionEndingText()));
        return TRUE;
    }
    if (message == WM_ENDSESSION) {
        if (wParam && calls.sessionEnded)
            calls.sessionEnded();
        if (blockingShutdown)
            ShutdownBlockReasonDestroy(window);
        blockingShutdown = false;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

InstancePresence::InstancePresence(PresenceCalls calls) : m_native(std::make_unique<Native>())
{
    m_native->calls = std::move(calls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Native::procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = windowClassName;
    RegisterClassExW(&windowClass); // a second presence finds the class registered
    // Never shown: a top-level window, so that FindWindow sees it and the
    // shell's broadcasts and the end of the session reach it.
    HWND window = CreateWindowExW(0, windowClassName, wide(productNameText()), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, m_native.get());
    if (!window)
        return;
    m_native->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_native.get()));
    for (UINT message : {activationMessage(), taskbarCreatedMessage(), trayCallbackMessage})
        ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

InstancePresence::~InstancePresence()
{
    if (m_native->window)
        DestroyWindow(m_native->window);
    UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
}

bool InstancePresence::listening() const
{
    return m_native->window != nullptr;
}

} // namespace tavrin::host
