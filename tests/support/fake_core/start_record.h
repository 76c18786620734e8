#pragma once

#include "core_script_format.h"

namespace tavrin::test {

// Keeps this start's record in "<script>/records/<pid>.json" up to date:
// rewritten whole at each step (written aside, then renamed) so that a
// reader never sees half a file. Does nothing when not scripted.
class StartRecord {
public:
    // Writes the first version, with the start time and the asset location
    // variables of this process's environment.
    StartRecord(QString scriptDirectory, QStringList arguments, QByteArray standardInput, QString mode);

    void markListening();
    void markExited();

private:
    void write() const;

    QString m_directory;
    CoreStartRecord m_record;
};

} // namespace tavrin::test
