#pragma once

#include "powershell_record.h"

#include <platform/system_tools.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace tavrin::test {

// A Windows directory holding the PowerShell stand-in where the client
// looks for it, answering as the test says (see powershell_stand_in.cpp).
class PowerShellFolder {
public:
    // Answers "exit 7" until told otherwise.
    PowerShellFolder();

    // The stand-in's next answer: "exit N\n" and its output, or "hang\n".
    void answer(const QByteArray &answer);
    // The system environment with the stand-in's files named.
    QProcessEnvironment environment() const;
    // The folder's System32 as the system directory, with environment().
    platform::SystemTools tools() const;
    // Whether the stand-in was started (since the last forget()).
    bool started() const;
    // What the last start saw; empty when none.
    PowerShellRecord record() const;
    // Drops the record of the last start.
    void forget();
    // The folder that stands for SystemRoot, above System32.
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

} // namespace tavrin::test
