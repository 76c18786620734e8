#include "elevation_launch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <string>

#include <windows.h>

#include <shellapi.h>

namespace tavrin::host {

namespace {

// The one id of the main window's timer that watches the copy.
constexpr UINT_PTR watchTimerId = 22094;
// The longest path the wide file functions take, without its terminator.
constexpr DWORD longestPath = 32767;
// Keep the process handle, wait for the launch to finish, and show no
// error of the shell's own: the module tells the user what happened.
constexpr ULONG launchMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
static_assert(launchMask == 0x540);
#ifdef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);
#endif

class ProcessCopy final : public ElevatedCopy {
public:
    explicit ProcessCopy(HANDLE process) : m_process(process) {}
    ~ProcessCopy() override { CloseHandle(m_process); }

    bool ended() override { return WaitForSingleObject(m_process, 0) != WAIT_TIMEOUT; }

private:
    HANDLE m_process;
};

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// The elevated copy's process and none, or none and the system's error.
HANDLE shellExecuteElevated(const ElevationTarget &target, const QStringList &switches, DWORD &error)
{
    const std::wstring file = wide(target.executable);
    const std::wstring parameters = wide(switches.join(u' '));
    const std::wstring folder = wide(executableFolder(target.executable));
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = launchMask;
    execute.hwnd = reinterpret_cast<HWND>(target.window);
    execute.lpVerb = L"runas";
    execute.lpFile = file.c_str();
    execute.lpParameters = parameters.c_str();
    execute.lpDirectory = folder.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute)) {
        error = GetLastError();
        return nullptr;
    }
    if (!execute.hProcess)
        error = ERROR_INVALID_HANDLE;
    return execute.hProcess;
}

} // namespace

ElevationTarget systemElevationTarget(quintptr window)
{
    std::wstring path(longestPath + 1, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), longestPath + 1);
    // Nothing read, or a path cut short: the copy cannot be named.
    if (length == 0 || length > longestPath)
        return {QString(), QString(), window};
    path.resize(length);
    return {QString::fromStdWString(path), QString(), window};
}

ElevationStart launchElevated(const ElevationTarget &target, const QStringList &switches)
{
    if (target.executable.isEmpty())
        return {};
    DWORD error = ERROR_SUCCESS;
    HANDLE process = shellExecuteElevated(target, switches, error);
    if (process)
        return {ElevationStart::Outcome::started, std::make_unique<ProcessCopy>(process)};
    if (error == ERROR_CANCELLED)
        return {ElevationStart::Outcome::declined, nullptr};
    return {};
}

// The timer's messages reach Qt's handling of the window, and its native
// filters before that.
struct ElevatedCopyWatch::Native : QAbstractNativeEventFilter {
    HWND window;
    std::function<void()> tick;
    bool running = false;

    Native(HWND window_, std::function<void()> tick_) : window(window_), tick(std::move(tick_)) {}

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG &seen = *static_cast<const MSG *>(message);
        if (seen.hwnd != window || seen.message != WM_TIMER || seen.wParam != watchTimerId)
            return false;
        // Qt's event dispatcher hands posted messages such as this timer's
        // to the filters without a result to write.
        if (result)
            *result = 0;
        if (running)
            tick();
        return true;
    }
};

ElevatedCopyWatch::ElevatedCopyWatch(quintptr window, std::function<void()> tick)
    : m_native(std::make_unique<Native>(reinterpret_cast<HWND>(window), std::move(tick)))
{
    QCoreApplication::instance()->installNativeEventFilter(m_native.get());
}

ElevatedCopyWatch::~ElevatedCopyWatch()
{
    stop();
    if (auto *application = QCoreApplication::instance())
        application->removeNativeEventFilter(m_native.get());
}

void ElevatedCopyWatch::start()
{
    m_native->running = SetTimer(m_native->window, watchTimerId, UINT(elevatedCopyWatchMs), nullptr) != 0;
}

void ElevatedCopyWatch::stop()
{
    if (m_native->running)
        KillTimer(m_native->window, watchTimerId);
    m_native->running = false;
}

bool ElevatedCopyWatch::running() const
{
    return m_native->running;
}

} // namespace tavrin::host
