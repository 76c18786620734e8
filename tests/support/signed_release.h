#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin::test {

// A release payload with every member, valid for "windows-x64" under
// `origin` at `now`: version `version`, a 1 MiB ".zip" below the origin, a
// digest, issued a minute before `now` and valid for a week, short notes.
nlohmann::ordered_json releasePayload(const QString &origin, const QString &version, const QDateTime &now);

// Release metadata as the update origin serves it: `payload` as
// "signed_payload" and its signature by TestSigner, or `signature` when
// given. When `size` is given, the JSON text is padded with trailing spaces
// to exactly that many bytes (still the same object); throws
// std::invalid_argument when it is already longer.
QByteArray signedReleaseMetadata(const QByteArray &payload, std::optional<QByteArray> signature = std::nullopt,
                                 std::optional<qsizetype> size = std::nullopt);

} // namespace tavrin::test
