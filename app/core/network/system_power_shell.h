#pragma once

#include <platform/system_tools.h>
#include <support/child_process.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QMap>
#include <QString>

namespace tavrin {

inline constexpr Milliseconds adapterPowerShellLimit{7000};

// How one PowerShell run ended: its exit code (-1 when it crashed or could
// not start) and its standard output in the system's code page.
struct PowerShellRun {
    int exitCode = -1;
    QString output;
};

// Windows PowerShell from `tools`' directory running `script`, with
// `variables` added to their environment and the module path limited to the
// system's own modules: in TUN mode the client runs as an administrator,
// and must not run a program or module another process of the user placed.
ProcessLaunch systemPowerShell(const platform::SystemTools &tools, const QString &script,
                               const QMap<QString, QString> &variables = {});

// Runs systemPowerShell(tools, script, variables) for an adapter
// operation. Past adapterPowerShellLimit on `clock` the process is killed
// and CoreFailure "Windows 网卡操作超时，请重试" thrown.
QCoro::Task<PowerShellRun> readAdapterPowerShell(Clock &clock, platform::SystemTools tools, QString script,
                                                 QMap<QString, QString> variables = {});

} // namespace tavrin
