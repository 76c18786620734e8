#include "powershell_folder.h"

#include <QDir>
#include <QFile>

namespace tavrin::test {

PowerShellFolder::PowerShellFolder()
{
    const QString folder = m_root.filePath("System32/WindowsPowerShell/v1.0");
    QDir().mkpath(folder);
    QFile::link(QStringLiteral(TAVRIN_POWERSHELL_STAND_IN), folder + "/powershell.exe");
    answer("exit 7\n");
}

void PowerShellFolder::answer(const QByteArray &answer)
{
    QFile file(m_root.filePath("answer"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(answer) != answer.size())
        qFatal("cannot write the PowerShell stand-in's answer");
}

QProcessEnvironment PowerShellFolder::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SystemRoot", m_root.path());
    environment.insert("TAVRIN_POWERSHELL_ANSWER", m_root.filePath("answer"));
    environment.insert("TAVRIN_POWERSHELL_RECORD", m_root.filePath("record"));
    return environment;
}

bool PowerShellFolder::started() const
{
    return QFile::exists(m_root.filePath("record"));
}

void PowerShellFolder::forget()
{
    QFile::remove(m_root.filePath("record"));
}

PowerShellRecord PowerShellFolder::record() const
{
    QFile file(m_root.filePath("record"));
    PowerShellRecord record;
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QByteArray content = file.readAll();
    const qsizetype firstLine = content.indexOf('\n');
    record.pid = content.left(firstLine).toLongLong();
    bool inEnvironment = false;
    for (const QByteArray &entry : content.mid(firstLine + 1).split('\0')) {
        if (entry == "--environment--") {
            inEnvironment = true;
        } else if (inEnvironment && entry.contains('=')) {
            const qsizetype equals = entry.indexOf('=');
            record.environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
        } else if (!inEnvironment) {
            record.arguments << QString::fromUtf8(entry);
        }
    }
    return record;
}

} // namespace tavrin::test
