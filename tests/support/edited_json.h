#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin::test {

// `base` without the member `remove` and with the members of the object text
// `set` (added or replaced), for tables that vary one valid document.
inline nlohmann::ordered_json edited(nlohmann::ordered_json base, const QString &remove, const QString &set = {})
{
    if (!remove.isEmpty())
        base.erase(remove.toStdString());
    if (!set.isEmpty()) {
        const auto members = nlohmann::ordered_json::parse(set.toStdString());
        for (const auto &[key, value] : members.items())
            base[key] = value;
    }
    return base;
}

} // namespace tavrin::test
