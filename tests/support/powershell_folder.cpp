/*
 * Lays out a temporary system directory with a substitute powershell.exe and talks to it through
 * two files: "answer", written here, and "record", read back after a start. Both paths reach the
 * program through environment variables.
 */
#include "powershell_folder.h"
#include "placed_program.h"

#include <QDir>
#include <QFile>

namespace tavrin::test {

PowerShellFolder::PowerShellFolder()
{
    const QString folder = m_root.filePath("System32/WindowsPowerShell/v1.0");
    QDir().mkpath(folder);
    placeProgram(QStringLiteral(TAVRIN_POWERSHELL_STAND_IN), folder + "/powershell.exe");
    // Gives the program an answer file from the outset, before a test sets its own.
    answer("exit 7\n");
}

void PowerShellFolder::answer(const QByteArray &answer)
{
    // Truncated and rewritten in place, so environments already handed out name the new answer.
    QFile file(m_root.filePath("answer"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(answer) != answer.size())
        qFatal("cannot write the PowerShell stand-in's answer");
}

QProcessEnvironment PowerShellFolder::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TAVRIN_POWERSHELL_ANSWER", m_root.filePath("answer"));
    environment.insert("TAVRIN_POWERSHELL_RECORD", m_root.filePath("record"));
    return environment;
}

platform::SystemTools PowerShellFolder::tools() const
{
    return platform::SystemTools{m_root.filePath("System32"), environment()};
}

bool PowerShellFolder::started() const
{
    // The record's existence is the only sign of a start, so call forget() before checking for
    // another one.
    return QFile::exists(m_root.filePath("record"));
}

void PowerShellFolder::forget()
{
    QFile::remove(m_root.filePath("record"));
}

PowerShellRecord PowerShellFolder::record() const
{
    return readPowerShellRecord(m_root.filePath("record"));
}

} // namespace tavrin::test
