#include "json_readers.h"

#include <model/failures/format_failure.h>
#include <model/texts/format_texts.h>

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <limits>

namespace tavrin::json {

using Json = nlohmann::ordered_json;

namespace {

QString keyText(const char *key)
{
    return QString::fromUtf8(key);
}

[[noreturn]] void failMissingText(const char *key)
{
    throw FormatFailure(missingMemberText(keyText(key)));
}

[[noreturn]] void failCount(const char *key)
{
    throw FormatFailure(invalidNumberText(keyText(key)));
}

const Json &nullValue()
{
    static const Json null;
    return null;
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

const Json &memberOrNull(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullValue();
    const auto found = object.find(key);
    return found == object.end() ? nullValue() : *found;
}

QString requiredText(const Json &object, const char *key)
{
    const Json &value = memberOrNull(object, key);
    if (!value.is_string() || value.get_ref<const std::string &>().empty())
        failMissingText(key);
    return fromUtf8(value.get_ref<const std::string &>());
}

QString optionalText(const Json &object, const char *key)
{
    const Json &value = memberOrNull(object, key);
    if (value.is_null())
        return {};
    if (!value.is_string())
        failMissingText(key);
    return fromUtf8(value.get_ref<const std::string &>());
}

std::optional<qint64> countOrNone(const Json &value)
{
    // nlohmann keeps integers and reals apart (1 vs 1.0) and stores values
    // above the signed range as unsigned; booleans are not numbers at all.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(unsignedValue);
    }
    if (value.is_number_integer()) {
        const auto signedValue = value.get<std::int64_t>();
        if (signedValue < 0)
            return std::nullopt;
        return qint64(signedValue);
    }
    return std::nullopt;
}

std::optional<double> numberOrNone(const Json &value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

qint64 requiredCount(const Json &object, const char *key)
{
    const auto count = countOrNone(memberOrNull(object, key));
    if (!count)
        failCount(key);
    return *count;
}

qint64 optionalCount(const Json &object, const char *key)
{
    return optionalCountOrNone(object, key).value_or(0);
}

std::optional<qint64> optionalCountOrNone(const Json &object, const char *key)
{
    if (memberOrNull(object, key).is_null())
        return std::nullopt;
    return requiredCount(object, key);
}

bool isTrue(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

std::optional<QDateTime> parseIsoDateTime(QStringView text)
{
    // Extended format only: calendar date, "T" (or a space, as RFC 3339
    // allows), hours and minutes, optional seconds with an optional fraction,
    // optional zone. ASCII digits only: QRegularExpression's \d would also take
    // other scripts' digits.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                       "(?:([Zz])|([+-])([0-9]{2})(?::?([0-9]{2}))?)?")));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };

    const QDate date(number(1), number(2), number(3));
    // The fraction is cut to milliseconds rather than rounded so that .9999
    // never spills into the next second.
    const QString fraction = (match.captured(7) + QStringLiteral("000")).left(3);
    const QTime time(number(4), number(5), number(6), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    if (match.hasCaptured(8))
        return QDateTime(date, time, Qt::UTC);
    if (match.hasCaptured(9)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int sign = match.capturedView(9) == u'-' ? -1 : 1;
        return QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60));
    }
    // Without a zone ISO 8601 means local time; a local time that does not
    // exist (skipped by a daylight-saving change) is no time at all.
    QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

QDateTime timestamp(const Json &object, const char *key)
{
    const QString text = requiredText(object, key);
    // A time without zone would be read in whatever zone this machine is in,
    // which is not what the controller meant; refuse it before parsing.
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d{2}:\\d{2})$"));
    if (!zone.match(text).hasMatch())
        throw FormatFailure(timeWithoutZoneText(keyText(key)));
    const auto parsed = parseIsoDateTime(text);
    if (!parsed)
        throw FormatFailure(invalidTimeText(keyText(key)));
    return parsed->toUTC();
}

std::optional<QDateTime> optionalTime(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const auto parsed = parseIsoDateTime(fromUtf8(value.get_ref<const std::string &>()));
    if (!parsed)
        return std::nullopt;
    // Kept in UTC: a conversion to local time looks the zone up again for
    // every stamp, thousands per catalog; the screens convert the few they
    // show. Only a zone-less stamp is converted here, once.
    return parsed->toUTC();
}

const Json &items(const Json &object)
{
    const Json &list = memberOrNull(object, "items");
    if (!list.is_array())
        throw FormatFailure(missingListText());
    for (const Json &element : list) {
        if (!element.is_object())
            throw FormatFailure(notJsonObjectText());
    }
    return list;
}

QByteArray decodeUrlBase64(QStringView text)
{
    // Anchored with \A...\z: a plain "$" would also match before a trailing
    // line feed and let it through to the decoder.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]+={0,2}")));
    const auto fail = [] { return FormatFailure(invalidBase64Text()); };
    if (!pattern.match(text).hasMatch())
        throw fail();
    QByteArray encoded = text.toLatin1();
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw fail();
    return std::move(decoded.decoded);
}

QString textForm(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string &>());
    // Replace rather than throw on broken UTF-8 inside nested strings: this
    // reader never fails.
    return fromUtf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace tavrin::json
