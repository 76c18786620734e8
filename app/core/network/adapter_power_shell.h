#pragma once

#include <support/clock.h>

#include <QCoroTask>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace tavrin {

inline constexpr Milliseconds adapterPowerShellLimit{7000};

// How one PowerShell run ended: its exit code (-1 when it crashed or could
// not start) and its standard output in the system's code page.
struct PowerShellRun {
    int exitCode = -1;
    QString output;
};

// Runs `script` in Windows PowerShell from the system directory, with
// `variables` added to `environment` and the module path limited to the
// system's own modules. Past adapterPowerShellLimit on `clock` the process
// is killed and CoreFailure "Windows 网卡操作超时，请重试" thrown.
QCoro::Task<PowerShellRun> readAdapterPowerShell(Clock &clock, QProcessEnvironment environment, QString script,
                                                 QMap<QString, QString> variables = {});

} // namespace tavrin
