// The IP Helper binding, the WinINet notification, the kill-on-close job and
// where DLLs are searched for
// against the real Win32 functions (under Wine on the development machine,
// whose adapters are the Linux host's: eth0 and lo). Plain C++ so it builds
// with mingw-w64 alone.
// Prints one "PASS name" or "FAIL name: reason" line per case;
// scripts/check-win32 counts them.

#include "check_line.h"

#include <library_search.h>
#include <platform/process_identity.h>
#include <platform/route_inspection.h>
#include <platform/win32/ip_helper_binding.h>
#include <platform/win32/kill_on_close_job.h>
#include <platform/win32/system_library.h>
#include <platform/wininet_notification.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace tavrin::platform;

namespace {

std::string narrow(const std::u16string &text)
{
    return std::string(text.begin(), text.end());
}

// The adapter towards `address`, described for a failure message.
std::string routeCheck(const std::vector<std::uint8_t> &address, const std::u16string &name, bool physicalUp)
{
    const auto route = readWindowsRouteInterface(address);
    if (!route || !route->adapter())
        return "no interface was named";
    const RouteInterface &adapter = *route->adapter();
    if (adapter.name() != name || adapter.physicalUp() != physicalUp || !adapter.up())
        return "got " + narrow(adapter.name()) + (adapter.physicalUp() ? " physical" : " virtual")
            + (adapter.up() ? " up" : " down");
    if (adapter.guid().size() != 38 || adapter.guid().front() != '{')
        return "GUID text " + adapter.guid();
    return {};
}

// The hardware flag and operational status of the adapter called `alias`,
// read through the binding's rows as the inspection reads them.
std::string hardwareCheck(const std::u16string &alias, bool hardware)
{
    namespace layout = ip_helper_layout;
    const IpHelperBinding binding;
    const IpHelperTable &table = binding.table;
    if (!table.convertInterfaceAliasToLuid || !table.getIfEntry2Ex)
        return "the binding lacks a function";
    std::uint64_t luid = 0;
    if (table.convertInterfaceAliasToLuid(alias.c_str(), &luid) != 0 || luid == 0)
        return "no LUID for the alias";
    std::vector<std::uint8_t> row(layout::interfaceRowBytes, 0);
    std::memcpy(row.data() + layout::interfaceRowLuid, &luid, sizeof luid);
    if (table.getIfEntry2Ex(layout::entryWithoutStatistics, row.data()) != 0)
        return "the row was not read";
    std::uint32_t operStatus;
    std::memcpy(&operStatus, row.data() + layout::interfaceRowOperStatus, sizeof operStatus);
    const bool readHardware = (row[layout::interfaceRowStatusFlags] & 0x01) != 0;
    if (readHardware != hardware || operStatus != layout::operStatusUp)
        return std::string(readHardware ? "hardware" : "not hardware") + ", status " + std::to_string(operStatus);
    return {};
}

std::wstring thisProgram()
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    return program;
}

// A child that waits for ever, placed in `job` as it is created.
HANDLE startWaitingChild(HANDLE job)
{
    const std::wstring program = thisProgram();
    std::wstring commandLine = L"\"" + program + L"\" --wait";
    STARTUPINFOW base{};
    base.cb = sizeof base;
    JobStartupInfo startup(job, base);
    PROCESS_INFORMATION process{};
    const DWORD flags = startup.ready() ? EXTENDED_STARTUPINFO_PRESENT : 0;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        startup.startupInfo(), &process))
        return nullptr;
    CloseHandle(process.hThread);
    if (!ensureInJob(job, process.dwProcessId)) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return nullptr;
    }
    return process.hProcess;
}

// A loadable module called `name` in `folder` (a copy of this program, which
// loads like any DLL), found by a bare-name LoadLibraryW as long as `folder`
// is searched. Empty when it is in place and loads, else what went wrong.
std::string placeProbeLibrary(const std::wstring &folder, const wchar_t *name)
{
    const std::wstring path = folder + L"\\" + name;
    if (!CopyFileW(thisProgram().c_str(), path.c_str(), FALSE))
        return "the probe library was not copied";
    HMODULE module = LoadLibraryW(name);
    if (!module)
        return "the probe library is not found by its bare name";
    FreeLibrary(module);
    return {};
}

std::wstring folderOf(const std::wstring &path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--wait") {
        Sleep(INFINITE);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--exit")
        return 0;

    // A documentation address: only the routing table is asked, nothing is sent.
    check("the route to a remote address leaves through eth0", [] {
        return routeCheck({198, 51, 100, 7}, u"eth0", true);
    });
    check("the binding reads eth0 as hardware and up", [] { return hardwareCheck(u"eth0", true); });
    // Wine routes no address through lo, so it is read by name.
    check("the binding reads lo as not hardware and up", [] { return hardwareCheck(u"lo", false); });

    check("eth0 is up by name", [] {
        const auto settings = readWindowsAdapterSettings(u"eth0");
        return settings == AdapterSettings::up(std::nullopt) ? std::string() : std::string("not read as up");
    });
    check("an unknown TUN name is missing", [] {
        const auto settings = readWindowsAdapterSettings(u"tavrin-tun-0123456789ab");
        return settings == AdapterSettings::missing() ? std::string() : std::string("not read as missing");
    });
    check("another unknown name is none", [] {
        return readWindowsAdapterSettings(u"No Such Adapter") ? std::string("an answer came") : std::string();
    });
    check("a 5-byte address is none", [] {
        return readWindowsRouteInterface({1, 2, 3, 4, 5}) ? std::string("an answer came") : std::string();
    });

    // Wine's wininet.dll takes both options; the DLL is loaded only for the
    // call, so a client that never switches the proxy never maps it.
    check("the WinINet notification returns and releases wininet.dll", [] {
        _notifyWinInet();
        return GetModuleHandleW(L"wininet.dll") ? std::string("wininet.dll is still loaded") : std::string();
    });

    // The program's own folder is searched by a bare-name load; a system
    // library is looked for in System32 alone.
    check("a system library is never taken from the program's folder", [] {
        const wchar_t *name = L"tavrin-folder-probe.dll";
        std::string problem = placeProbeLibrary(folderOf(thisProgram()), name);
        if (problem.empty() && SystemLibrary(name))
            problem = "the program's folder was searched";
        if (problem.empty() && !SystemLibrary(L"iphlpapi.dll"))
            problem = "iphlpapi.dll was not loaded from System32";
        DeleteFileW((folderOf(thisProgram()) + L"\\" + name).c_str());
        return problem;
    });

    // A recorded owner still runs only with its start time; a child that
    // ended no longer runs under its id.
    check("a process is known by its id and start time", [] {
        const ProcessIdentity self = currentProcessIdentity();
        if (self.started == 0 || !processRuns(self))
            return std::string("this process was not found running");
        if (processRuns({self.pid, self.started + 1}))
            return std::string("another start time passed for this process");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        std::wstring commandLine = L"\"" + thisProgram() + L"\" --exit";
        if (!CreateProcessW(thisProgram().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &child))
            return std::string("the child did not start");
        WaitForSingleObject(child.hProcess, 10000);
        const DWORD childId = child.dwProcessId;
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        return processStartTime(childId) ? std::string("an ended child still has a start time") : std::string();
    });

    check("closing the job kills its process", [] {
        HANDLE job = createKillOnCloseJob();
        if (!job)
            return std::string("no job object");
        HANDLE child = startWaitingChild(job);
        if (!child) {
            CloseHandle(job);
            return std::string("the child did not start in the job");
        }
        const bool runningBefore = WaitForSingleObject(child, 0) == WAIT_TIMEOUT;
        CloseHandle(job);
        const bool ended = WaitForSingleObject(child, 10000) == WAIT_OBJECT_0;
        if (!ended)
            TerminateProcess(child, 1);
        CloseHandle(child);
        if (!runningBefore)
            return std::string("the child ended early");
        return ended ? std::string() : std::string("the child outlived the job");
    });

    // Last: the restriction holds for the rest of the process.
    check("after the host's restriction the current directory is not searched", [] {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        const std::wstring folder = std::wstring(temporary) + L"tavrin-current-folder-probe";
        CreateDirectoryW(folder.c_str(), nullptr);
        SetCurrentDirectoryW(folder.c_str());
        const wchar_t *name = L"tavrin-current-folder-probe.dll";
        std::string problem = placeProbeLibrary(folder, name);
        if (problem.empty()) {
            tavrin::host::restrictLibrarySearch();
            if (HMODULE module = LoadLibraryW(name)) {
                FreeLibrary(module);
                problem = "the current directory was still searched";
            }
        }
        SetCurrentDirectoryW(temporary);
        DeleteFileW((folder + L"\\" + name).c_str());
        RemoveDirectoryW(folder.c_str());
        return problem;
    });
    return anyCheckFailed() ? 1 : 0;
}
