// Stands in for Windows PowerShell in tests, placed in the system directory
// a test names (see powershell_folder.h). It never interprets the script it is given; it
// records how it was started and answers from a file the test wrote.
//
// TAVRIN_POWERSHELL_RECORD: file to write first: "pid\n", then every
//   argument and then every environment entry, each followed by a NUL, with
//   the single entry "--environment--" between the two lists.
// TAVRIN_POWERSHELL_ANSWER: file whose first line is the verdict and whose
//   remaining bytes are written to standard output as they are, before the
//   verdict is carried out. Verdicts:
//   "exit N"           exit with code N;
//   "hang"             keep running, write nothing;
//   and, for the update script's relaunch step, which names its readiness
//   file after "-ReadyPath" and the client after "-ParentId":
//   "ready"            write exactly "READY" there, wait until the client
//                      has exited, then exit 0;
//   "ready-line-end"   write "READY\n" there and keep running;
//   "ready-then-exit"  write exactly "READY" there and exit 0 at once;
//   "ready-unreadable" make a folder of that name and keep running.
//   Each of these first pauses for 100 ms, so that the client's first look,
//   right after the start, never finds the file yet.
//   A file named like the answer file plus "." and the step's -Action
//   ("answer.Relaunch") answers that step alone, so one test can script
//   both steps of an install.
// TAVRIN_POWERSHELL_SNAPSHOT (optional): a file whose content, as it is when
//   the step starts, is copied to the record's path plus "." and the step's
//   -Action ("record.Relaunch"), so a test sees what held at each step's
//   start (the system proxy when the relaunch began).

#include "replace_file.h"
#include "standard_output.h"
#include "wait_forever.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

bool writeRecord(const char *path, int argc, char **argv)
{
    const std::string temporary = std::string(path) + ".part";
    std::ofstream record(temporary, std::ios::binary);
    record << ::getpid() << '\n';
    for (int index = 1; index < argc; ++index)
        record << argv[index] << '\0';
    record << "--environment--" << '\0';
    for (char **entry = environ; *entry; ++entry)
        record << *entry << '\0';
    record.close();
    // Appears whole or not at all, so tests can wait for it.
    return record && tavrin::test::replaceFile(temporary.c_str(), path);
}

// The argument after `name`, or empty.
std::string argumentAfter(int argc, char **argv, const std::string &name)
{
    for (int index = 1; index + 1 < argc; ++index) {
        if (argv[index] == name)
            return argv[index + 1];
    }
    return {};
}

// Writes `content` to `path` in one step, as a reader polling it sees it.
bool writeReadiness(const std::string &path, const std::string &content)
{
    const std::string temporary = path + ".part";
    std::ofstream file(temporary, std::ios::binary);
    file << content;
    file.close();
    return file && tavrin::test::replaceFile(temporary.c_str(), path.c_str());
}

// Waits until the process `parent` has ended.
void waitForExit(long parent)
{
#ifdef _WIN32
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent))) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
#else
    while (parent > 0 && (::kill(static_cast<pid_t>(parent), 0) == 0 || errno == EPERM))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
#endif
}

int relaunchStep(const std::string &verdict, int argc, char **argv)
{
    const std::string readyPath = argumentAfter(argc, argv, "-ReadyPath");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (verdict == "ready-unreadable") {
        std::error_code error;
        if (!std::filesystem::create_directory(readyPath, error))
            return 93;
        tavrin::test::waitForever();
    }
    if (!writeReadiness(readyPath, verdict == "ready-line-end" ? "READY\n" : "READY"))
        return 93;
    if (verdict == "ready-line-end")
        tavrin::test::waitForever();
    if (verdict == "ready")
        waitForExit(std::atol(argumentAfter(argc, argv, "-ParentId").c_str()));
    return 0;
}

// Copies the snapshot file, if one is named, beside the record.
bool writeSnapshot(const char *recordPath, const std::string &action)
{
    const char *snapshot = std::getenv("TAVRIN_POWERSHELL_SNAPSHOT");
    if (!snapshot)
        return true;
    std::error_code error;
    std::filesystem::copy_file(snapshot, std::string(recordPath) + "." + action,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

} // namespace

int main(int argc, char **argv)
{
    tavrin::test::writeStandardOutputAsIs();
    const char *recordPath = std::getenv("TAVRIN_POWERSHELL_RECORD");
    const char *answerPath = std::getenv("TAVRIN_POWERSHELL_ANSWER");
    const std::string action = argumentAfter(argc, argv, "-Action");
    if (!recordPath || !answerPath || !writeSnapshot(recordPath, action) || !writeRecord(recordPath, argc, argv))
        return 90;
    const std::string stepAnswer = std::string(answerPath) + "." + action;
    std::ifstream answer(std::ifstream(stepAnswer) ? stepAnswer : std::string(answerPath), std::ios::binary);
    std::string verdict;
    if (!std::getline(answer, verdict))
        return 91;
    const std::string output((std::istreambuf_iterator<char>(answer)), std::istreambuf_iterator<char>());
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    if (verdict == "hang")
        tavrin::test::waitForever();
    if (verdict.rfind("ready", 0) == 0)
        return relaunchStep(verdict, argc, argv);
    if (verdict.rfind("exit ", 0) != 0)
        return 92;
    return std::atoi(verdict.c_str() + 5);
}
