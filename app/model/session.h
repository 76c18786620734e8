#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin {

// The signed-in session a login returns.
struct Session {
    QString token;
    QString username;
    QDateTime expiresAt; // UTC

    bool valid(const QDateTime &nowUtc) const { return expiresAt > nowUtc; }

    // Throws FormatFailure.
    static Session fromJson(const nlohmann::ordered_json &object);
};

} // namespace tavrin
