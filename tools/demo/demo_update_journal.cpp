/*
 * Appends update steps as JSON lines to the file an environment variable names, and tells from
 * that file and /proc whether a client still runs. The reader keeps no entries: each query parses
 * the whole file again, so it sees what other processes wrote meanwhile. Queries narrow the
 * entries to a step, then take the last one.
 */
#include "demo_update_journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace tavrin::demo {

void appendUpdateStep(const QString &step, QJsonObject entry)
{
    const QString path = qEnvironmentVariable(updateJournalVariable);
    if (path.isEmpty())
        return;
    // insert() replaces, so these three keys win over the same keys in the caller's entry.
    entry.insert(QStringLiteral("step"), step);
    entry.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    entry.insert(QStringLiteral("timeMs"), QDateTime::currentMSecsSinceEpoch());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const QByteArray line = stat.readAll();
    // The name may itself hold parentheses, hence the last one: in "42 (sh) S 1" it is at 6, so
    // the state is at 8.
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line.at(state) != 'Z';
}

QList<QJsonObject> DemoUpdateJournal::entries() const
{
    QFile file(m_path);
    QList<QJsonObject> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline that ends each entry leaves an empty last piece.
        if (!line.isEmpty())
            entries << QJsonDocument::fromJson(line).object();
    }
    return entries;
}

QList<QJsonObject> DemoUpdateJournal::entriesOf(const QString &step) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &entry : entries()) {
        if (entry.value(QStringLiteral("step")).toString() == step)
            found << entry;
    }
    return found;
}

std::optional<qint64> DemoUpdateJournal::lastStartedClient() const
{
    const QList<QJsonObject> started = entriesOf(QStringLiteral("started"));
    if (started.isEmpty())
        return std::nullopt;
    return started.constLast().value(QStringLiteral("client")).toInteger();
}

bool DemoUpdateJournal::relaunchedClientRunning() const
{
    const QList<QJsonObject> steps = entriesOf(QStringLiteral("relaunching"));
    // The step comes first: while it runs, it may yet start a client the journal does not name.
    if (!steps.isEmpty() && processRunning(steps.constLast().value(QStringLiteral("pid")).toInteger()))
        return true;
    const auto client = lastStartedClient();
    return client && processRunning(*client);
}

} // namespace tavrin::demo
