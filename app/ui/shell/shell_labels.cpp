/*
 * Hands QML the shared texts; the tooltip and icon are picked by whether the field is revealed,
 * and name what a press does next.
 */
#include "shell_labels.h"

#include "shell_texts.h"

#include <model/texts/product_texts.h>

namespace tavrin {

QString ShellLabels::title()
{
    return productNameText();
}

QString ShellLabels::passwordLabel()
{
    return passwordText();
}

QString ShellLabels::visibilityTooltip(bool revealed, const QString &label)
{
    return revealed ? hideFieldText(label) : showFieldText(label);
}

QString ShellLabels::visibilityIcon(bool revealed)
{
    return revealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility");
}

} // namespace tavrin
