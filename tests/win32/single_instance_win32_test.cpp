// One client per session against the real Win32 functions (under Wine on
// the development machine), with a second process of this same program as
// the later copy: the named mutex, the registered activation message, and
// the presence window one process finds by its class and title and the
// other's messages reach. Prints one "PASS name" or "FAIL name: reason"
// line per case; scripts/check-win32 counts them.
//
//   single_instance_win32_test               runs the cases
//   single_instance_win32_test lock          exits 0 when it took the lock,
//                                            2 when it was held elsewhere
//   single_instance_win32_test activate      finds the running window and
//                                            activates it; 3 when none
//   single_instance_win32_test broadcast     posts what the shell broadcasts
//                                            after it restarted
//   single_instance_win32_test end-session   asks the presence whether the
//                                            session may end, then ends it;
//                                            0 when it agreed

#include "check_line.h"

#include <single_instance.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace tavrin::host;

namespace {

// Runs this program again with `argument`, pumping this thread's messages
// while it runs (the presence window answers only then); its exit code, or
// -1 when it could not start or did not end within 20 s.
int runCopy(const wchar_t *argument)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = std::wstring(L"\"") + self + L"\" --copy " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    const ULONGLONG deadline = GetTickCount64() + 20000;
    DWORD code = DWORD(-1);
    while (GetTickCount64() < deadline) {
        const DWORD waited = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT);
        if (waited == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &code);
            break;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    CloseHandle(process.hProcess);
    return int(code);
}

// Delivers what was posted to this thread's windows, for up to `ms`.
void pumpFor(DWORD ms)
{
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
}

std::string lockCases()
{
    InstanceLock first;
    if (first.state() != InstanceLock::State::acquired)
        return "the first lock of the session was not taken";
    InstanceLock again;
    if (again.state() != InstanceLock::State::heldElsewhere)
        return "a second lock in the same session was not found held";
    if (const int code = runCopy(L"lock"); code != 2)
        return "another process got " + std::to_string(code) + " while the lock was held, not 2";
    first.release();
    again.release();
    if (const int code = runCopy(L"lock"); code != 0)
        return "another process got " + std::to_string(code) + " once the lock was let go, not 0";
    return {};
}

std::string activationMessageCase()
{
    const UINT message = RegisterWindowMessageW(L"QuorvelVelkVPN.Client.Activate");
    if (message < 0xC000)
        return "the activation message was not registered";
    if (RegisterWindowMessageW(reinterpret_cast<const wchar_t *>(activationMessageName.utf16())) != message)
        return "the client registers another message than the name says";
    return {};
}

struct Calls {
    int activations = 0;
    int taskbarCreated = 0;
    int sessionEnding = 0;
    int sessionEnded = 0;
};

PresenceCalls callsInto(Calls &calls)
{
    return {
        .activate = [&calls] { ++calls.activations; },
        .taskbarCreated = [&calls] { ++calls.taskbarCreated; },
        .sessionEnding =
            [&calls] {
                ++calls.sessionEnding;
                return true;
            },
        .sessionEnded = [&calls] { ++calls.sessionEnded; },
    };
}

std::string activationCases()
{
    if (runCopy(L"activate") != 3)
        return "a copy found a running window before any client ran";
    Calls calls;
    InstancePresence presence(callsInto(calls));
    if (!presence.listening())
        return "the presence window was not made";
    if (!findRunningWindow())
        return "the presence window is not found in its own process";
    if (const int code = runCopy(L"activate"); code != 0)
        return "the copy ended with " + std::to_string(code);
    pumpFor(500);
    if (calls.activations != 1)
        return "the running client was activated " + std::to_string(calls.activations) + " times, not once";
    return {};
}

std::string shellAndSessionCases()
{
    Calls calls;
    InstancePresence presence(callsInto(calls));
    if (runCopy(L"broadcast") != 0)
        return "the copy could not broadcast";
    pumpFor(500);
    if (calls.taskbarCreated != 1)
        return "the shell's restart reached the presence " + std::to_string(calls.taskbarCreated) + " times";
    if (runCopy(L"end-session") != 0)
        return "the presence did not let the session end";
    if (calls.sessionEnding != 1 || calls.sessionEnded != 1)
        return "the end of the session was asked " + std::to_string(calls.sessionEnding) + " and told "
            + std::to_string(calls.sessionEnded) + " times";
    if (calls.activations != 0)
        return "a message of the shell was taken for an activation";
    return {};
}

// The later copy's sides.
int copyMain(const std::string &role)
{
    if (role == "lock")
        return InstanceLock().state() == InstanceLock::State::acquired ? 0 : 2;
    const auto window = findRunningWindow();
    if (role == "broadcast") {
        const UINT restarted = RegisterWindowMessageW(L"TaskbarCreated");
        return PostMessageW(HWND_BROADCAST, restarted, 0, 0) ? 0 : 1;
    }
    if (!window)
        return 3;
    if (role == "activate") {
        activateRunningWindow(*window);
        return 0;
    }
    if (role == "end-session") {
        HWND target = reinterpret_cast<HWND>(*window);
        DWORD_PTR agreed = 0;
        SendMessageTimeoutW(target, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &agreed);
        SendMessageTimeoutW(target, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, nullptr);
        return agreed == TRUE ? 0 : 1;
    }
    return 4;
}

} // namespace

int main(int argc, char **argv)
{
    // The test runner may add options of its own; only "--copy ROLE" makes
    // this run the later copy.
    if (argc > 2 && std::string(argv[1]) == "--copy")
        return copyMain(argv[2]);
    check("single_instance_mutex", lockCases);
    check("single_instance_activation_message", activationMessageCase);
    check("single_instance_activation_across_processes", activationCases);
    check("single_instance_shell_restart_and_session_end", shellAndSessionCases);
    return anyCheckFailed() ? 1 : 0;
}
