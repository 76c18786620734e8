#include "core_adapter.h"

#include <QDir>
#include <QFileInfo>

namespace tavrin {

QStringList coreArguments(CoreInvocation invocation)
{
    if (invocation == CoreInvocation::configurationCheck)
        return {QStringLiteral("run"), QStringLiteral("-test"), QStringLiteral("-config"), QStringLiteral("stdin:")};
    return {QStringLiteral("run"), QStringLiteral("-config"), QStringLiteral("stdin:")};
}

QProcessEnvironment coreEnvironment(const QProcessEnvironment &clientEnvironment, const QString &executable)
{
    const QString assetDirectory = QDir::toNativeSeparators(QFileInfo(executable).absolutePath());
    QProcessEnvironment environment = clientEnvironment;
    // Compared upper-cased because Windows keeps a variable's name in the case
    // it was first written while treating names case-insensitively.
    for (const QString &name : clientEnvironment.keys()) {
        const QString upper = name.toUpper();
        if (upper == QLatin1String("XRAY_LOCATION_ASSET") || upper == QLatin1String("XRAY.LOCATION.ASSET"))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("XRAY_LOCATION_ASSET"), assetDirectory);
    environment.insert(QStringLiteral("xray.location.asset"), assetDirectory);
    return environment;
}

ProcessLaunch coreLaunch(const QProcessEnvironment &clientEnvironment, const QString &executable,
                         QByteArray configuration, CoreInvocation invocation)
{
    return ProcessLaunch{executable, coreArguments(invocation), coreEnvironment(clientEnvironment, executable),
                         std::move(configuration), false};
}

} // namespace tavrin
