// The Windows half of the hand-over to an elevated copy against the real
// shell (under Wine on the development machine): the elevation channel
// starts this same program as the copy through ShellExecuteExW "runas", the
// copy writes down the command line and working directory it was given, and
// the watch on the main window's timer sees the copy end. Prints one
// "PASS name" or "FAIL name: reason" line per case; scripts/check-win32
// counts them.
//
//   elevation_launch_win32_test              runs the cases
//   elevation_launch_win32_test --SWITCH...  the copy: writes its command
//                                            line and working directory to
//                                            elevation_copy_PID.txt beside
//                                            itself (PID from its wait
//                                            switch), stays 1.5 s, ends

#include "check_line.h"

#include <channel_call.h>
#include <method_result_text.h>

#include <elevation_channel.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

using namespace tavrin;
using namespace tavrin::host;
using namespace std::chrono_literals;

namespace {

// How long the copy stays before it ends.
constexpr DWORD copyStayMs = 1500;

QString ownPath()
{
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return QString::fromStdWString(path);
}

// Where the copy started for the client `pid` writes what it was given.
QString recordPath(const QString &pid)
{
    return executableFolder(ownPath()) + QStringLiteral("\\elevation_copy_") + pid + QStringLiteral(".txt");
}

// The command line after the program's own name (quoted or not) and the
// one space the shell puts after it.
QString parametersOf(const QString &commandLine)
{
    qsizetype end = commandLine.startsWith(u'"') ? commandLine.indexOf(u'"', 1) + 1 : commandLine.indexOf(u' ');
    if (end <= 0)
        return {};
    return commandLine.mid(end).startsWith(u' ') ? commandLine.mid(end + 1) : commandLine.mid(end);
}

int recordAsCopy()
{
    const QString commandLine = QString::fromWCharArray(GetCommandLineW());
    const QString wait = parametersOf(commandLine).section(u'=', 1).section(u':', 0, 0);
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetCurrentDirectoryW(MAX_PATH, folder.data()));
    QFile record(recordPath(wait));
    if (!record.open(QIODevice::WriteOnly))
        return 1;
    record.write((commandLine + u'\n' + QString::fromStdWString(folder) + u'\n').toUtf8());
    record.close();
    Sleep(copyStayMs);
    return 0;
}

// The switch text this process's copy must get, from the system's own view
// of this process.
QString expectedSwitches()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const quint64 creation = (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return QStringLiteral("--enable-tun-after-uac --wait-for-client=%1:%2").arg(GetCurrentProcessId()).arg(creation);
}

std::string text(const MethodResult &result)
{
    char *printed = toString(result);
    std::string out = printed;
    delete[] printed;
    return out;
}

std::string utf8(const QString &value)
{
    return value.toStdString();
}

// The elevation channel of a client whose window is `window`, counting the
// closes it asks for.
struct HandOver {
    BinaryMessenger messenger;
    int closes = 0;
    ElevationChannel channel;

    explicit HandOver(HWND window)
        : channel(
            messenger,
            [window] {
                return ElevationTarget{ownPath(), QString(), quintptr(window)};
            },
            [this] { ++closes; })
    {
    }

    MethodResult relaunch()
    {
        return test::callChannel(messenger, elevationChannelName, QStringLiteral("relaunchForTun"));
    }

    // Whether the watch saw the copy end within `limit`.
    bool copyEndSeen(std::chrono::milliseconds limit)
    {
        return test::spinUntil([this] { return !channel.watching(); }, limit);
    }
};

std::string theCopyGetsTheSwitchesInTheExecutablesFolder(HWND window)
{
    const QString record = recordPath(QString::number(GetCurrentProcessId()));
    QFile::remove(record);
    HandOver handOver(window);
    const MethodResult answer = handOver.relaunch();
    if (answer != MethodResult::success(true))
        return "the channel answered " + text(answer);
    if (handOver.closes != 1)
        return "the client was closed " + std::to_string(handOver.closes) + " times";
    QFile written(record);
    if (!test::spinUntil([&] { return written.size() > 0; }, 10s) || !written.open(QIODevice::ReadOnly))
        return "the copy wrote nothing to " + utf8(record);
    const QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n');
    written.close();
    QFile::remove(record);
    handOver.copyEndSeen(10s);
    if (parametersOf(lines.value(0)) != expectedSwitches())
        return "the copy's command line was [" + utf8(lines.value(0)) + "], not the program and ["
            + utf8(expectedSwitches()) + "]";
    if (lines.value(1) != executableFolder(ownPath()))
        return "the copy ran in [" + utf8(lines.value(1)) + "], not [" + utf8(executableFolder(ownPath())) + "]";
    return {};
}

// While the copy runs a second request is refused; the timer's watch sees
// the copy end, and then a new request starts a new copy.
std::string theWatchSeesTheCopyEnd(HWND window)
{
    HandOver handOver(window);
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (const MethodResult first = handOver.relaunch(); first != MethodResult::success(true))
        return "the first request was answered " + text(first);
    const MethodResult second = handOver.relaunch();
    if (second != MethodResult::error(QStringLiteral("handoff_pending"), QString()))
        return "the request while the copy runs was answered " + text(second);
    if (!handOver.copyEndSeen(10s))
        return "the watch never saw the copy end";
    const qint64 seenAfter = sinceStart.elapsed();
    if (seenAfter < qint64(copyStayMs) - 200 || seenAfter > qint64(copyStayMs) + 2000)
        return "the copy's end was seen after " + std::to_string(seenAfter) + " ms, for a copy of "
            + std::to_string(copyStayMs) + " ms";
    if (const MethodResult again = handOver.relaunch(); again != MethodResult::success(true))
        return "the request after the copy ended was answered " + text(again);
    handOver.copyEndSeen(10s);
    QFile::remove(recordPath(QString::number(GetCurrentProcessId())));
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]).rfind("--", 0) == 0)
        return recordAsCopy();
    QCoreApplication application(argc, argv);
    // The watch's timer is a window's: a message-only one stands for the
    // main window.
    HWND window =
        CreateWindowExW(0, L"STATIC", L"elevation watch", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    check("theCopyGetsTheSwitchesInTheExecutablesFolder",
          [window] { return theCopyGetsTheSwitchesInTheExecutablesFolder(window); });
    check("theWatchSeesTheCopyEnd", [window] { return theWatchSeesTheCopyEnd(window); });
    DestroyWindow(window);
    return anyCheckFailed() ? 1 : 0;
}
