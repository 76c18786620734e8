/*
 * Takes the first usable root from the environment, and separately appends the fixed storage
 * subfolder to whatever root the caller passes; neither step creates or checks a directory.
 */
#include "local_app_data.h"

#include "operating_system.h"

#include <QDir>

namespace tavrin::platform {

namespace {

std::optional<QString> nonEmptyVariable(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // Set but empty counts as unset, so the search can move on to the next variable.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> localAppDataRoot()
{
    if constexpr (buildingForWindows) {
        return nonEmptyVariable("LOCALAPPDATA");
    } else {
        if (auto root = nonEmptyVariable("LOCALAPPDATA"))
            return root;
        if (auto dataHome = nonEmptyVariable("XDG_DATA_HOME"))
            return dataHome;
        // HOME=/home/u gives /home/u/.local/share.
        if (auto home = nonEmptyVariable("HOME"))
            return *home + QStringLiteral("/.local/share");
        return std::nullopt;
    }
}

QString storageDirectoryBelow(const QString &root)
{
    if constexpr (buildingForWindows)
        return root + QStringLiteral("\\Orvanta\\UserClient");
    else
        return QDir(root).filePath(QStringLiteral("Orvanta/UserClient"));
}

} // namespace tavrin::platform
