#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>

// Strict readers for controller data. Every reader that can fail throws
// FormatFailure with a message naming the member; a whole answer is either
// decoded completely or refused.
namespace tavrin::json {

// The member `key` of `object`, or a null value when it is missing (or when
// `object` is not an object at all), so that optional members read the same
// way whether absent or null.
const nlohmann::ordered_json &memberOrNull(const nlohmann::ordered_json &object, const char *key);

// A text of at least one character.
QString requiredText(const nlohmann::ordered_json &object, const char *key);
// Missing or null gives the empty text; any text is taken as it is.
QString optionalText(const nlohmann::ordered_json &object, const char *key);

// A JSON integer >= 0 that fits in 64 signed bits; 1.0 and booleans are refused.
qint64 requiredCount(const nlohmann::ordered_json &object, const char *key);
// Missing or null gives 0.
qint64 optionalCount(const nlohmann::ordered_json &object, const char *key);
// Missing or null gives none; anything else must be a count.
std::optional<qint64> optionalCountOrNone(const nlohmann::ordered_json &object, const char *key);
// The value when it is a count, else none; never fails.
std::optional<qint64> countOrNone(const nlohmann::ordered_json &value);
// Any JSON number as a real, else none; never fails.
std::optional<double> numberOrNone(const nlohmann::ordered_json &value);

// A required text with an explicit zone ("Z" or +hh:mm / -hh:mm), in UTC.
QDateTime timestamp(const nlohmann::ordered_json &object, const char *key);
// True only for the JSON value true (not "true", not 1).
bool isTrue(const nlohmann::ordered_json &value);

// A text holding a date-time gives it in UTC (a zone-less one read as local
// time); anything else gives none. Never fails.
std::optional<QDateTime> optionalTime(const nlohmann::ordered_json &value);

// The member "items", a list of JSON objects.
const nlohmann::ordered_json &items(const nlohmann::ordered_json &object);

// Base64 with the URL-safe alphabet, padding optional.
QByteArray decodeUrlBase64(QStringView text);

// The text form of any value: a string gives its content, null the empty
// text, everything else its compact JSON text (7 -> "7", true -> "true").
QString textForm(const nlohmann::ordered_json &value);

// Parses an extended-format ISO 8601 date-time ("2024-05-01T08:30:00.250+08:00");
// without a zone the time is taken as local time. Exposed for the readers above
// and for records on disk that use the same form.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

} // namespace tavrin::json
