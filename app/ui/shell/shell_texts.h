#pragma once

#include <QString>

namespace tavrin {

// The password field's label on the login screen, and what the visibility
// button names by default.
inline QString passwordText()
{
    return QStringLiteral("密码");
}

// The visibility button's tooltip while the field named shows its text.
inline QString hideFieldText(const QString &field)
{
    return QStringLiteral("隐藏%1").arg(field);
}

// The visibility button's tooltip while the field named hides its text.
inline QString showFieldText(const QString &field)
{
    return QStringLiteral("显示%1").arg(field);
}

} // namespace tavrin
