#pragma once

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tavrin::test {

// How the PowerShell stand-in (powershell_stand_in.cpp) was started, as it
// recorded it.
struct PowerShellRecord {
    qint64 pid = 0;
    QStringList arguments;
    QMap<QString, QString> environment;
};

// The stand-in's record at `path`; empty when there is none.
inline PowerShellRecord readPowerShellRecord(const QString &path)
{
    QFile file(path);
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
