/*
 * Fixed interface texts, two of them chosen by whether a field is revealed.
 */
#include "shell_texts.h"

namespace tavrin {

QString ShellTexts::title()
{
    return QStringLiteral("Tamsel群专用VPN");
}

QString ShellTexts::passwordLabel()
{
    return QStringLiteral("密码");
}

QString ShellTexts::visibilityTooltip(bool revealed, const QString &label)
{
    // The parentheses matter: without them the label would join only the second literal.
    return (revealed ? QStringLiteral("隐藏") : QStringLiteral("显示")) + label;
}

QString ShellTexts::visibilityIcon(bool revealed)
{
    return revealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility");
}

} // namespace tavrin
