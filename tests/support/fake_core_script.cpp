#include "fake_core_script.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace tavrin::test {

using Json = nlohmann::json;

FakeCoreScript::FakeCoreScript()
{
    if (!m_directory.isValid())
        throw std::runtime_error("FakeCoreScript: no temporary directory");
}

QProcessEnvironment FakeCoreScript::environment(QProcessEnvironment base) const
{
    base.insert(QString::fromLatin1(coreScriptVariable), directory());
    return base;
}

void FakeCoreScript::setCheck(const CheckScript &check)
{
    writeFile(coreCheckFile, toJson(check));
}

void FakeCoreScript::setRuns(const QList<RunScript> &runs)
{
    Json list = Json::array();
    for (const RunScript &run : runs)
        list.push_back(toJson(run));
    writeFile(coreRunsFile, list);
}

void FakeCoreScript::setNodeRuns(const QMap<quint16, RunScript> &runs)
{
    Json map = Json::object();
    // JSON object keys are strings, so port 8443 becomes the key "8443".
    for (auto entry = runs.begin(); entry != runs.end(); ++entry)
        map[std::to_string(entry.key())] = toJson(entry.value());
    writeFile(coreNodeRunsFile, map);
}

void FakeCoreScript::setHosts(const QMap<QString, quint16> &hosts)
{
    Json map = Json::object();
    for (auto entry = hosts.begin(); entry != hosts.end(); ++entry)
        map[entry.key().toStdString()] = "127.0.0.1:" + std::to_string(entry.value());
    writeFile(coreHostsFile, map);
}

QList<CoreStartRecord> FakeCoreScript::records() const
{
    const QDir records(QDir(directory()).filePath(QString::fromLatin1(coreRecordsDirectory)));
    QList<CoreStartRecord> result;
    for (const QString &name : records.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(records.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        CoreStartRecord record = startRecordFrom(Json::parse(file.readAll().toStdString()));
        // The id comes from the file name: chopping the 5 characters of .json from 4711.json
        // leaves 4711.
        record.processId = name.chopped(5).toLongLong();
        result.append(std::move(record));
    }
    // The directory listing is sorted by name, which puts 1000.json before 999.json, so start
    // order has to come from the recorded times.
    std::sort(result.begin(), result.end(),
              [](const CoreStartRecord &a, const CoreStartRecord &b) { return a.startedAtMs < b.startedAtMs; });
    return result;
}

void FakeCoreScript::writeFile(const char *name, const Json &content) const
{
    // QSaveFile writes to a temporary file that commit() renames, so a process reading meanwhile
    // sees the old or the new content whole.
    QSaveFile file(QDir(directory()).filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(content.dump())) < 0 || !file.commit())
        throw std::runtime_error(std::string("FakeCoreScript: cannot write ") + name);
}

} // namespace tavrin::test
