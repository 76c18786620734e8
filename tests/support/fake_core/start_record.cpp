/*
 * Gathers what one start saw in a single record in memory and writes the whole of it out at each
 * step. The constructor fills in the facts known at the start, and the two mark methods each add a
 * time, which stays null on disk until then.
 */
#include "start_record.h"

#include <replace_file.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

extern char **environ;

namespace tavrin::test {
namespace {

// Both spellings the core reads its asset directory from, in whatever case
// the caller wrote them.
QMap<QString, QString> assetLocationVariables()
{
    QMap<QString, QString> variables;
    // The array ends with a null pointer, and its entries have the form "NAME=value".
    for (char **entry = environ; *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        if (!equals)
            continue;
        // Splits at the first '=', so a value may contain more of them. The name keeps its own
        // case: "Xray_Location_Asset=/a" matches through `upper` but is stored as written, beside
        // any other spelling.
        const QString name = QString::fromLocal8Bit(*entry, equals - *entry);
        const QString upper = name.toUpper();
        if (upper == QLatin1String("XRAY_LOCATION_ASSET") || upper == QLatin1String("XRAY.LOCATION.ASSET"))
            variables.insert(name, QString::fromLocal8Bit(equals + 1));
    }
    return variables;
}

} // namespace

StartRecord::StartRecord(QString scriptDirectory, QStringList arguments, QByteArray standardInput, QString mode)
    : m_directory(std::move(scriptDirectory))
{
    m_record.processId = QCoreApplication::applicationPid();
    m_record.arguments = std::move(arguments);
    m_record.assetEnvironment = assetLocationVariables();
    m_record.standardInput = std::move(standardInput);
    m_record.mode = std::move(mode);
    m_record.startedAtMs = QDateTime::currentMSecsSinceEpoch();
    write();
}

void StartRecord::markListening()
{
    m_record.listeningAtMs = QDateTime::currentMSecsSinceEpoch();
    write();
}

// Runs after the event loop has returned, so a killed process leaves exitedAtMs null.
void StartRecord::markExited()
{
    m_record.exitedAtMs = QDateTime::currentMSecsSinceEpoch();
    write();
}

void StartRecord::write() const
{
    if (m_directory.isEmpty())
        return;
    const QDir records(QDir(m_directory).filePath(QString::fromLatin1(coreRecordsDirectory)));
    records.mkpath(QStringLiteral("."));
    const QString name = QString::number(m_record.processId) + QStringLiteral(".json");
    // Sits in the same directory as the final file, under a name that does not end in ".json".
    QFile temporary(records.filePath(name + QStringLiteral(".part")));
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Bytes that are not valid UTF-8 become U+FFFD here instead of making dump throw.
    const auto text = toJson(m_record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    temporary.write(text.data(), static_cast<qint64>(text.size()));
    // Closing flushes the buffered text, which has to happen before the file takes its final name.
    temporary.close();
    replaceFile(QFile::encodeName(temporary.fileName()).constData(),
                QFile::encodeName(records.filePath(name)).constData());
}

} // namespace tavrin::test
