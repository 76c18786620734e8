// Stands in for Windows PowerShell in tests, placed where the client looks
// for it below SystemRoot. It never interprets the script it is given; it
// records how it was started and answers from a file the test wrote.
//
// TAVRIN_POWERSHELL_RECORD: file to write first: "pid\n", then every
//   argument and then every environment entry, each followed by a NUL, with
//   the single entry "--environment--" between the two lists.
// TAVRIN_POWERSHELL_ANSWER: file whose first line is "exit N" or "hang", and
//   whose remaining bytes are written to standard output as they are.

#include "wait_forever.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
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
    return record && std::rename(temporary.c_str(), path) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *recordPath = std::getenv("TAVRIN_POWERSHELL_RECORD");
    const char *answerPath = std::getenv("TAVRIN_POWERSHELL_ANSWER");
    if (!recordPath || !answerPath || !writeRecord(recordPath, argc, argv))
        return 90;
    std::ifstream answer(answerPath, std::ios::binary);
    std::string verdict;
    if (!std::getline(answer, verdict))
        return 91;
    if (verdict == "hang")
        tavrin::test::waitForever();
    if (verdict.rfind("exit ", 0) != 0)
        return 92;
    const std::string output((std::istreambuf_iterator<char>(answer)), std::istreambuf_iterator<char>());
    std::fwrite(output.data(), 1, output.size(), stdout);
    return std::atoi(verdict.c_str() + 5);
}
