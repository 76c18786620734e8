#pragma once

#include <core_script_format.h>

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace tavrin::test {

// A script directory for the stand-in core (fake_xray): the test sets how
// checks and starts behave and which host names reach which loopback port,
// and reads back what every start saw. The core finds the directory through
// `coreScriptVariable` in its environment; see `environment`.
class FakeCoreScript {
public:
    FakeCoreScript();

    QString directory() const { return m_directory.path(); } // removed with this object
    // `base` with `coreScriptVariable` naming this directory.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // How every configuration check ends.
    void setCheck(const CheckScript &check);
    // How the next starts in run mode behave, one entry each, in order of
    // start; later starts behave well.
    void setRuns(const QList<RunScript> &runs);
    // How every start in run mode for the node listening on each port
    // behaves, whenever it starts; takes precedence over setRuns.
    void setNodeRuns(const QMap<quint16, RunScript> &runs);
    // Direct connections to, and IPIfNonMatch resolution of, each host name
    // go to 127.0.0.1 and the mapped port.
    void setHosts(const QMap<QString, quint16> &hosts);

    // Every start so far, oldest first.
    QList<CoreStartRecord> records() const;

private:
    void writeFile(const char *name, const nlohmann::json &content) const;

    QTemporaryDir m_directory;
};

} // namespace tavrin::test
