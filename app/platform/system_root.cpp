/*
 * Builds the path of a system file from the directory Windows reports or, elsewhere, from
 * SystemRoot; an unknown directory gives an empty path.
 */
#include "system_root.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrin::platform {

QString belowSystemDirectory(const QProcessEnvironment &environment, const QStringList &parts)
{
#ifdef _WIN32
    Q_UNUSED(environment);
    wchar_t directory[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH + 1);
    // Zero means failure, and a length above MAX_PATH is the size a larger buffer would need, so
    // neither leaves a usable path.
    if (length == 0 || length > MAX_PATH)
        return {};
    QString path = QString::fromWCharArray(directory, int(length));
    const QChar separator = u'\\';
#else
    QString path = environment.value(QStringLiteral("SystemRoot"));
    if (path.isEmpty())
        return {};
    const QChar separator = u'/';
    if (!path.endsWith(separator))
        path += separator;
    path += QStringLiteral("System32");
#endif
    if (!path.endsWith(separator))
        path += separator;
    return path + parts.join(separator);
}

} // namespace tavrin::platform
