#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tavrin::demo {

// The variable that names the journal the demo's PowerShell
// (demo_powershell.cpp) keeps of its update steps, one JSON line per step.
inline constexpr char updateJournalVariable[] = "TAVRIN_DEMO_UPDATE_JOURNAL";

// Appends `entry` with its "step", this process's "pid" and the wall-clock
// "timeMs" to the journal the environment names; nothing when it names none.
void appendUpdateStep(const QString &step, QJsonObject entry = {});

// Whether the process `pid` runs; a zombie no longer does.
bool processRunning(qint64 pid);

// The journal at a path, as the demo and its tests read it.
class DemoUpdateJournal {
public:
    explicit DemoUpdateJournal(QString path) : m_path(std::move(path)) {}

    // Every entry so far, oldest first; none while there is no journal.
    QList<QJsonObject> entries() const;
    // The entries of `step`, oldest first.
    QList<QJsonObject> entriesOf(const QString &step) const;
    // The client the last relaunch step started, once one did.
    std::optional<qint64> lastStartedClient() const;
    // A relaunch step still runs, or the client it started last does.
    bool relaunchedClientRunning() const;

private:
    QString m_path;
};

} // namespace tavrin::demo
