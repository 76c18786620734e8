/*
 * Builds the path from the environment passed in, not the process's own, without checking that it
 * exists.
 */
#include "system_root.h"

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

} // namespace tavrin::platform
