#include "proxy_profile.h"

#include <tuple>

#include "json_readers.h"
#include <model/failures/format_failure.h>
#include <model/texts/grant_texts.h>
#include <support/ip_address.h>

#include <QRegularExpression>

namespace tavrin {

using Json = nlohmann::ordered_json;

namespace {

constexpr qsizetype realityKeySize = 32;
constexpr qsizetype mldsa65VerifyKeySize = 1952;
constexpr qsizetype longestHostName = 253;
constexpr qsizetype longestLabel = 63;

// Whole-text patterns. anchoredPattern() gives \A...\z: with a plain "^...$"
// a value such as "chrome\n" would pass, because "$" also matches before a
// final line feed, and the line feed would travel on into the core's
// configuration.
QRegularExpression wholeText(const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
}

bool matches(const QRegularExpression &pattern, QStringView text)
{
    return pattern.match(text).hasMatch();
}

[[noreturn]] void failInvalid()
{
    throw FormatFailure(invalidGrantText());
}

void require(bool rule)
{
    if (!rule)
        failInvalid();
}

// "revision" may come as a JSON integer or as a non-empty text; both are kept
// as text so that later comparisons see one form.
QString readRevision(const Json &object)
{
    const Json &value = json::memberOrNull(object, "revision");
    if (value.is_number_integer())
        return QString::fromStdString(value.dump());
    return json::requiredText(object, "revision");
}

// WHATWG URL hosts call this "ends in a number": such a name is parsed as
// IPv4 in shorthand (decimal, octal with a leading zero, or hexadecimal parts).
bool endsInNumber(QStringView name)
{
    static const QRegularExpression numericLabel = wholeText("[0-9]+|0[xX][0-9a-fA-F]*");
    const qsizetype lastDot = name.lastIndexOf(u'.');
    return matches(numericLabel, name.mid(lastDot + 1));
}

bool validName(QStringView text)
{
    static const QRegularExpression name = wholeText("[a-zA-Z0-9](?:[a-zA-Z0-9.-]*[a-zA-Z0-9])?");
    if (text.size() > longestHostName || !matches(name, text) || endsInNumber(text))
        return false;
    for (const QStringView label : text.split(u'.')) {
        if (label.isEmpty() || label.size() > longestLabel || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
    }
    return true;
}

} // namespace

bool ProxyProfile::validHost(QStringView text)
{
    return IpAddress::parse(text).has_value() || validName(text);
}

ProxyProfile ProxyProfile::fromJson(const Json &object, const QString &nodeId, const QString &deviceId,
                                    const QDateTime &nowUtc)
{
    ProxyProfile profile;
    profile.m_nodeId = json::requiredText(object, "node_id");
    profile.m_deviceId = json::requiredText(object, "device_id");
    if (profile.m_nodeId != nodeId || profile.m_deviceId != deviceId)
        throw FormatFailure(foreignGrantText());

    if (json::requiredText(object, "protocol").toLower() != QLatin1String("vless"))
        throw FormatFailure(unsupportedProtocolText());

    // Every member is read (and its type checked) before any rule is applied,
    // so a mistyped member is reported as such even when an earlier value is
    // out of range.
    const qint64 port = json::requiredCount(object, "port");
    profile.m_host = json::requiredText(object, "host");
    profile.m_serverName = json::requiredText(object, "server_name");
    profile.m_publicKey = json::requiredText(object, "public_key");
    profile.m_shortId = json::optionalText(object, "short_id");
    profile.m_uuid = json::requiredText(object, "uuid");
    profile.m_fingerprint = json::requiredText(object, "fingerprint");
    profile.m_headerType = json::requiredText(object, "header_type");
    profile.m_flow = json::optionalText(object, "flow");
    profile.m_mldsaVerify = json::optionalText(object, "mldsa_verify");
    profile.m_revision = readRevision(object);
    profile.m_expiresAt = json::timestamp(object, "expires_at");
    const QString egressIp = json::optionalText(object, "expected_egress_ip");
    const QString countryCode = json::optionalText(object, "expected_country_code");

    static const QRegularExpression shortIdPattern = wholeText("(?:[a-fA-F0-9]{2}){0,8}");
    static const QRegularExpression uuidPattern = wholeText("[0-9a-fA-F]{8}(?:-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}");
    static const QRegularExpression fingerprintPattern = wholeText("[a-z0-9_]{1,32}");
    static const QRegularExpression countryPattern = wholeText("[A-Z]{2}");

    require(port >= 1 && port <= 65535);
    profile.m_port = int(port);
    require(validHost(profile.m_host));
    require(validHost(profile.m_serverName));
    require(json::decodeUrlBase64(profile.m_publicKey).size() == realityKeySize);
    require(matches(shortIdPattern, profile.m_shortId));
    require(matches(uuidPattern, profile.m_uuid));
    require(matches(fingerprintPattern, profile.m_fingerprint));
    require(profile.m_headerType == QLatin1String("none") || profile.m_headerType == QLatin1String("http"));
    require(profile.m_flow.isEmpty() || profile.m_flow == QLatin1String("xtls-rprx-vision"));
    require(profile.m_mldsaVerify.isEmpty()
            || json::decodeUrlBase64(profile.m_mldsaVerify).size() == mldsa65VerifyKeySize);
    if (!egressIp.isEmpty()) {
        require(IpAddress::parse(egressIp).has_value());
        profile.m_expectedEgressIp = egressIp;
    }
    if (!countryCode.isEmpty()) {
        require(matches(countryPattern, countryCode));
        profile.m_expectedCountryCode = countryCode;
    }
    require(profile.m_expiresAt > nowUtc);
    return profile;
}

bool ProxyProfile::sameConnectionAs(const ProxyProfile &other) const
{
    const auto parameters = [](const ProxyProfile &profile) {
        return std::tie(profile.m_nodeId, profile.m_deviceId, profile.m_host, profile.m_port, profile.m_serverName,
                        profile.m_publicKey, profile.m_shortId, profile.m_mldsaVerify, profile.m_fingerprint,
                        profile.m_headerType, profile.m_flow, profile.m_uuid, profile.m_revision);
    };
    return parameters(*this) == parameters(other);
}

} // namespace tavrin
