#include "system_power_shell.h"

#include <model/failures/core_failure.h>
#include <model/texts/network_texts.h>
#include <support/process_runner.h>

namespace tavrin {

ProcessLaunch systemPowerShell(const platform::SystemTools &tools, const QString &script,
                               const QMap<QString, QString> &variables)
{
    QProcessEnvironment environment = tools.environment;
    for (auto variable = variables.begin(); variable != variables.end(); ++variable)
        environment.insert(variable.key(), variable.value());
    environment.insert(
        QStringLiteral("PSModulePath"),
        tools.below({QStringLiteral("WindowsPowerShell"), QStringLiteral("v1.0"), QStringLiteral("Modules")}));
    const QString program =
        tools.below({QStringLiteral("WindowsPowerShell"), QStringLiteral("v1.0"), QStringLiteral("powershell.exe")});
    return ProcessLaunch{program,
                         {QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                          QStringLiteral("-Command"), script},
                         environment,
                         {}};
}

QCoro::Task<PowerShellRun> readAdapterPowerShell(Clock &clock, platform::SystemTools tools, QString script,
                                                 QMap<QString, QString> variables)
{
    ProcessOutput output;
    try {
        output = co_await runProcess(clock, systemPowerShell(tools, script, variables), adapterPowerShellLimit);
    } catch (const ProcessFailure &failure) {
        if (failure.kind == ProcessFailure::Kind::timedOut)
            throw CoreFailure(adapterOperationTimedOutText());
        co_return PowerShellRun{};
    }
    co_return PowerShellRun{output.crashed ? -1 : output.exitCode, QString::fromLocal8Bit(output.standardOutput)};
}

} // namespace tavrin
