#include "system_root.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrin::platform {

QString belowSystemRoot(const QProcessEnvironment &environment, const QStringList &parts)
{
#ifdef _WIN32
    QString root = environment.value(QStringLiteral("SystemRoot"));
    if (root.isEmpty())
        root = QStringLiteral("C:\\Windows");
    const QChar separator = u'\\';
#else
    const QString root = environment.value(QStringLiteral("SystemRoot"));
    if (root.isEmpty())
        return {};
    const QChar separator = u'/';
#endif
    QString path = root;
    if (!path.endsWith(separator))
        path += separator;
    return path + parts.join(separator);
}

QString belowSystemDirectory(const QProcessEnvironment &environment, const QStringList &parts)
{
#ifdef _WIN32
    Q_UNUSED(environment);
    wchar_t directory[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    QString path = QString::fromWCharArray(directory, int(length));
    if (!path.endsWith(u'\\'))
        path += u'\\';
    return path + parts.join(u'\\');
#else
    return belowSystemRoot(environment, QStringList{QStringLiteral("System32")} + parts);
#endif
}

} // namespace tavrin::platform
