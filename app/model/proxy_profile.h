#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// The parameters of one VLESS + REALITY endpoint that the controller granted
// this device on one node, taken from a verified grant. Immutable: the only way
// to get one is fromJson, so every profile in the client has passed every
// check below.
class ProxyProfile {
public:
    const QString &nodeId() const { return m_nodeId; }
    const QString &deviceId() const { return m_deviceId; }
    int port() const { return m_port; }
    const QString &host() const { return m_host; }
    const QString &serverName() const { return m_serverName; }
    const QString &publicKey() const { return m_publicKey; } // REALITY key, base64url as sent
    const QString &shortId() const { return m_shortId; }     // may be empty
    const QString &uuid() const { return m_uuid; }
    const QString &fingerprint() const { return m_fingerprint; }
    const QString &headerType() const { return m_headerType; }   // "none" or "http"
    const QString &flow() const { return m_flow; }               // empty or "xtls-rprx-vision"
    const QString &mldsaVerify() const { return m_mldsaVerify; } // may be empty
    const QString &revision() const { return m_revision; }       // an integer revision in decimal, or free text
    const QDateTime &expiresAt() const { return m_expiresAt; }   // UTC
    const std::optional<QString> &expectedEgressIp() const { return m_expectedEgressIp; }
    const std::optional<QString> &expectedCountryCode() const { return m_expectedCountryCode; }

    bool operator==(const ProxyProfile &) const = default;
    // Whether `other` describes the same connection: the same node, device,
    // address, keys, flow and revision. The expiry and the expected exit are
    // not compared.
    bool sameConnectionAs(const ProxyProfile &other) const;

    // Decodes and checks a signed grant object for the node and device that
    // asked for it; a grant that has expired by `nowUtc` is refused. Throws
    // FormatFailure: the foreign-grant text for another node or device, the
    // unsupported-protocol text for a protocol other than VLESS, a reader's
    // message for a missing or mistyped member, the base64url text for an
    // undecodable key, and the invalid-grant text for the first broken rule.
    static ProxyProfile fromJson(const nlohmann::ordered_json &object, const QString &nodeId, const QString &deviceId,
                                 const QDateTime &nowUtc);

    // A literal IPv4/IPv6 address, or a DNS name of letters, digits, dots
    // and hyphens in labels of 1-63 characters, shorter than 254 characters.
    // A name whose last label is a number is refused: resolvers read "1.2.3",
    // "010.0.0.1" or "127.0x1" as shorthand IPv4 addresses, so it would reach
    // an address other than the one it seems to name.
    static bool validHost(QStringView text);

private:
    ProxyProfile() = default;

    QString m_nodeId;
    QString m_deviceId;
    int m_port = 0;
    QString m_host;
    QString m_serverName;
    QString m_publicKey;
    QString m_shortId;
    QString m_uuid;
    QString m_fingerprint;
    QString m_headerType;
    QString m_flow;
    QString m_mldsaVerify;
    QString m_revision;
    QDateTime m_expiresAt;
    std::optional<QString> m_expectedEgressIp;
    std::optional<QString> m_expectedCountryCode;
};

} // namespace tavrin
