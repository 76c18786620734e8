#include "physical_interface.h"

#include <platform/adapter_settings.h>

#include <QRegularExpression>

namespace tavrin {

bool PhysicalInterface::isValidName(const QString &name)
{
    return !name.isEmpty() && std::size_t(name.size()) <= platform::longestAdapterName && !name.contains(u'\n')
        && !name.contains(u'\r');
}

std::optional<PhysicalInterface> PhysicalInterface::create(const QString &name, const QString &guid)
{
    // Anchored at the very end: "$" alone would also pass a trailing newline.
    static const QRegularExpression guidForm(
        QRegularExpression::anchoredPattern(QStringLiteral("\\{?[0-9A-Fa-f-]{36}\\}?")));
    if (!isValidName(name) || !guidForm.match(guid).hasMatch())
        return std::nullopt;
    return PhysicalInterface(name, guid);
}

std::optional<OwnedTun> OwnedTun::create(const QString &name, PhysicalInterface physical)
{
    if (!PhysicalInterface::isValidName(name))
        return std::nullopt;
    return OwnedTun(name, std::move(physical));
}

} // namespace tavrin
