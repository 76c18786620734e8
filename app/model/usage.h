#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// The account's traffic.
struct Usage {
    qint64 usedBytes = 0;
    std::optional<qint64> quotaBytes; // none: no quota

    bool operator==(const Usage &) const = default;

    // Throws FormatFailure.
    static Usage fromJson(const nlohmann::ordered_json &object);
};

} // namespace tavrin
