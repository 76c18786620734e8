/*
 * Settles the system directory once, when a SystemTools is made, and joins program paths onto that
 * stored text later, so below() never consults the environment.
 */
#include "system_tools.h"

#include <QDir>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrin::platform {

namespace {

QString systemDirectory(const QProcessEnvironment &environment)
{
#ifdef _WIN32
    Q_UNUSED(environment);
    wchar_t directory[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    return QString::fromWCharArray(directory, int(length));
#else
    const QString root = environment.value(QStringLiteral("SystemRoot"));
    if (root.isEmpty())
        return {};
    return root + (root.endsWith(u'/') ? QStringLiteral("System32") : QStringLiteral("/System32"));
#endif
}

} // namespace

SystemTools SystemTools::system(QProcessEnvironment environment)
{
    // Looked up before the environment is moved into the result, since the lookup may read it.
    QString directory = systemDirectory(environment);
    return SystemTools{std::move(directory), std::move(environment)};
}

QString SystemTools::below(const QStringList &parts) const
{
    if (directory.isEmpty())
        return {};
    // Forward slashes until the last step let one check cover both styles: on Windows,
    // C:\Windows\System32 with parts a and b.exe gives C:\Windows\System32\a\b.exe.
    QString path = QDir::fromNativeSeparators(directory);
    if (!path.endsWith(u'/'))
        path += u'/';
    return QDir::toNativeSeparators(path + parts.join(u'/'));
}

} // namespace tavrin::platform
