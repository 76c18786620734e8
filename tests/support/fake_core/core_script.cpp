/*
 * Assembles the script of one start from JSON files in the directory the environment names. Run
 * behaviour comes from the entry for the node's port if there is one, otherwise from the first
 * list entry this process can claim.
 */
#include "core_script.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace tavrin::test {
namespace {

using Json = nlohmann::json;

// An unreadable file gives null and malformed JSON a discarded value; neither is an array or
// object, so callers fall back to defaults.
Json readJson(const QDir &directory, const char *name)
{
    QFile file(directory.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

// O_CREAT with O_EXCL lets just one process create the file. It is left in place, so the claim
// outlasts the process.
bool claim(const QDir &directory, std::size_t index)
{
    const QByteArray path = QFile::encodeName(directory.filePath(QStringLiteral("claimed-%1").arg(index)));
    const int descriptor = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

RunScript claimedRun(const QDir &directory)
{
    const Json runs = readJson(directory, coreRunsFile);
    if (!runs.is_array())
        return {};
    // With claimed-0 already present, claiming index 0 fails and the start takes runs[1].
    for (std::size_t index = 0; index < runs.size(); ++index) {
        if (claim(directory, index))
            return runScriptFrom(runs[index]);
    }
    return {};
}

HostsMap hostsMap(const QDir &directory)
{
    const Json hosts = readJson(directory, coreHostsFile);
    HostsMap map;
    if (!hosts.is_object())
        return map;
    for (const auto &[name, target] : hosts.items())
        map.insert(QString::fromStdString(name).toLower(), QString::fromStdString(target.get<std::string>()));
    return map;
}

} // namespace

CoreScript loadCoreScript(bool runMode, std::optional<int> nodePort)
{
    CoreScript script;
    script.directory = qEnvironmentVariable(coreScriptVariable);
    if (script.directory.isEmpty())
        return script;
    const QDir directory(script.directory);
    const Json check = readJson(directory, coreCheckFile);
    if (check.is_object())
        script.check = checkScriptFrom(check);
    const Json nodeRuns = readJson(directory, coreNodeRunsFile);
    const std::string nodeKey = nodePort ? std::to_string(*nodePort) : std::string();
    // A start matched by port claims nothing, leaving the list entries to others. A check claims
    // nothing either.
    if (runMode && nodePort && nodeRuns.is_object() && nodeRuns.contains(nodeKey))
        script.run = runScriptFrom(nodeRuns[nodeKey]);
    else if (runMode)
        script.run = claimedRun(directory);
    script.hosts = hostsMap(directory);
    return script;
}

} // namespace tavrin::test
