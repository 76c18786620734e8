/*
 * Tests how a grant response becomes a ProxyProfile and which message each refusal carries. The
 * parts are tested alone first: ProxyProfile::fromJson, host syntax, JSON equality, key loading
 * and the Ed25519 check; verifyGrantResponse then runs on whole responses. Most cases take
 * validGrant() and change it through edited(), so a row shows only its departure from a good
 * grant. failureOf() turns a thrown ApiFailure or FormatFailure into prefixed text, so one table
 * can hold successes and refusals. The fixed `now` and `grantExpiry` keep the expiry cases
 * independent of the real clock.
 */
#include <api/grant_verification.h>
#include <model/bounded_json.h>
#include <model/failures/api_failure.h>
#include <model/failures/format_failure.h>
#include <model/proxy_profile.h>
#include <support/ed25519.h>

#include <edited_json.h>
#include <test_signer.h>

#include <QTest>

#include <openssl/err.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tavrin;
using Json = nlohmann::ordered_json;
using tavrin::test::edited;

namespace {

// Builds the grant response a row verifies.
using ResponseMaker = std::function<Json()>;

} // namespace

// The macro specialises a Qt template and must stand outside the unnamed namespace, so that is
// closed before it and opened again after it.
Q_DECLARE_METATYPE(ResponseMaker)

namespace {

// Naming UTC matters: QDateTime would otherwise take the figures as local time, and the expiry
// cases would shift with the machine's zone.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// An hour before the expiry, so the plain grant is valid and the rows reach the boundary by
// changing "expires_at" alone.
const QDateTime now = utc(2025, 3, 1, 12, 0);
const QDateTime grantExpiry = utc(2025, 3, 1, 13, 0);
const QString nodeId = QStringLiteral("jp-tokyo-1");
const QString deviceId = QStringLiteral("device-7c1e");

// Makes a new grant on each call, so a row can alter its copy without affecting another row.
Json validGrant()
{
    return test::grantObject(nodeId, deviceId, grantExpiry);
}

// "api: " or "format: " and the message of what `call` throws; empty when it
// returns.
template<typename Call>
QString failureOf(Call &&call)
{
    // Only these two types are caught. Another exception passes through and fails the test, so it
    // cannot be taken for an expected refusal.
    try {
        call();
    } catch (const ApiFailure &failure) {
        return QStringLiteral("api: ") + failure.message;
    } catch (const FormatFailure &failure) {
        return QStringLiteral("format: ") + failure.message;
    }
    // A null QString compares equal to the empty text that the success rows hold.
    return {};
}

// Node, device and time are fixed here, so a grant with another node_id or device_id meets the
// ownership check.
ProxyProfile profileOf(const Json &grant)
{
    return ProxyProfile::fromJson(grant, nodeId, deviceId, now);
}

// Gives an absent value a visible word, so that it cannot be confused with an empty text in a
// table column.
QString describe(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("none");
}

// The profile field a member ends up in, as text.
QString describeField(const ProxyProfile &profile, const QString &member)
{
    if (member == "port")
        return QString::number(profile.port());
    if (member == "host")
        return profile.host();
    if (member == "short_id")
        return profile.shortId();
    if (member == "flow")
        return profile.flow();
    if (member == "header_type")
        return profile.headerType();
    if (member == "mldsa_verify")
        return profile.mldsaVerify();
    if (member == "revision")
        return profile.revision();
    if (member == "expires_at")
        return profile.expiresAt().toString(Qt::ISODateWithMs);
    if (member == "expected_egress_ip")
        return describe(profile.expectedEgressIp());
    if (member == "expected_country_code")
        return describe(profile.expectedCountryCode());
    // A text no row expects, so a misspelt member column fails the test instead of passing
    // unnoticed.
    return QStringLiteral("no such field: ") + member;
}

// Lets the JSON writer add quotes and escapes. The templates that take the result therefore have a
// bare %1 without quotes of their own.
QString jsonText(const QString &text)
{
    return QString::fromStdString(Json(text.toStdString()).dump());
}

// at() throws when the member is absent, so a row that alters a payload or signature cannot work
// on nothing without notice.
QByteArray decoded(const Json &response, const char *member)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(response.at(member).get<std::string>()),
                                  QByteArray::Base64UrlEncoding);
}

// Replaces one member and leaves the rest, which is how rows make payload, signature and manifest
// disagree.
void setEncoded(Json &response, const char *member, const QByteArray &bytes)
{
    response[member] = test::urlBase64(bytes).toStdString();
}

// Works because ordered_json keeps insertion order: walking from the last member to the first
// yields the same members in reverse. Only the top level is turned round; nested values are copied
// as they are.
Json reversedMembers(const Json &object)
{
    Json reversed = Json::object();
    for (auto member = object.crbegin(); member != object.crend(); ++member)
        reversed[member.key()] = member.value();
    return reversed;
}

// The valid grant with one more member, `levels` arrays deep.
Json nestedPad(int levels)
{
    // Begins with one empty array and wraps it levels - 1 times: 3 levels give [[[]]].
    Json pad = Json::array();
    for (int level = 1; level < levels; ++level)
        pad = Json::array({std::move(pad)});
    // The pad sits inside the grant object, which adds one level, so the whole document is levels
    // + 1 deep.
    return edited(validGrant(), "", QStringLiteral(R"({"pad": %1})").arg(QString::fromStdString(pad.dump())));
}

// A response whose signed payload is exactly `bytes`, correctly signed.
Json responseSigning(const QByteArray &bytes)
{
    // Manifest and expiry stay those of the valid grant, so only the replaced payload can bring
    // about the refusal.
    Json response = test::signedGrantResponse(validGrant());
    setEncoded(response, "signed_payload", bytes);
    // The signature is made anew over the same bytes; with the old one each such row would stop at
    // the signature check and never reach the parser.
    setEncoded(response, "signature", test::TestSigner::sign(bytes));
    return response;
}

// Messages are compared whole, with the prefix that names the exception type. Changing a wording,
// or throwing the other type, needs a change here too.
const QString invalidGrant = QStringLiteral("format: 连接授权参数不合法、已过期或不兼容");
const QString badBase64 = QStringLiteral("format: 无效的 Base64URL 内容");
const QString foreignGrant = QStringLiteral("format: 连接授权不属于当前设备或节点");
const QString badSignature = QStringLiteral("api: 连接授权签名验证失败");
const QString manifestDiffers = QStringLiteral("api: 连接授权副本与已签名内容不一致");
const QString expiryDiffers = QStringLiteral("api: 连接授权有效期不一致");
const QString notAnObject = QStringLiteral("format: 数据不是 JSON 对象");

} // namespace

// Keeps no members: the slots share only the constants above and the signer's key, so each slot
// and row can run alone.
class GrantVerificationTest : public QObject {
    Q_OBJECT

private slots:
    void fromJsonKeepsEveryMember()
    {
        const ProxyProfile profile = profileOf(validGrant());
        QCOMPARE(profile.nodeId(), nodeId);
        QCOMPARE(profile.deviceId(), deviceId);
        QCOMPARE(profile.port(), 443);
        QCOMPARE(profile.host(), "edge-1.example.net");
        QCOMPARE(profile.serverName(), "www.example.com");
        // The expected key is read from a second valid grant, so the check also relies on
        // validGrant() giving the same key each time.
        QCOMPARE(profile.publicKey(), QString::fromStdString(validGrant()["public_key"].get<std::string>()));
        QCOMPARE(profile.shortId(), "6ba85179e30d4fc2");
        QCOMPARE(profile.uuid(), "3f2a5c1e-8b4d-4e6f-9a1b-2c3d4e5f6a7b");
        QCOMPARE(profile.fingerprint(), "chrome");
        QCOMPARE(profile.headerType(), "none");
        QCOMPARE(profile.flow(), "xtls-rprx-vision");
        QCOMPARE(profile.mldsaVerify(), "");
        QCOMPARE(profile.revision(), "1");
        QCOMPARE(profile.expiresAt(), grantExpiry);
        // QDateTime equality compares instants, so the line above would also pass for a local
        // time; the UTC form needs a check of its own.
        QCOMPARE(profile.expiresAt().timeSpec(), Qt::UTC);
        QCOMPARE(profile.expectedEgressIp(), std::optional<QString>("203.0.113.10"));
        QCOMPARE(profile.expectedCountryCode(), std::optional<QString>("JP"));
    }

    void fromJsonAccepts_data()
    {
        // `remove` names a member to take out, `set` is a JSON object whose members replace or
        // join the grant's. `member` is then read back through describeField and compared with
        // `expected`.
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected");

        // The protocol is not read back here; the port merely shows that a profile was built from
        // the grant.
        QTest::newRow("protocol in capitals") << ""
                                              << R"({"protocol": "VLESS"})"
                                              << "port"
                                              << "443";
        // The two ends of the range; 0 and 65536, just outside it, are among the refusals.
        QTest::newRow("lowest port") << ""
                                     << R"({"port": 1})"
                                     << "port"
                                     << "1";
        QTest::newRow("highest port") << ""
                                      << R"({"port": 65535})"
                                      << "port"
                                      << "65535";
        QTest::newRow("IPv4 host") << ""
                                   << R"({"host": "198.51.100.7"})"
                                   << "host"
                                   << "198.51.100.7";
        QTest::newRow("IPv6 host") << ""
                                   << R"({"host": "2001:db8::7"})"
                                   << "host"
                                   << "2001:db8::7";
        // An empty short_id and an absent one give the same result, an empty text.
        QTest::newRow("empty short_id") << ""
                                        << R"({"short_id": ""})"
                                        << "short_id"
                                        << "";
        QTest::newRow("missing short_id") << "short_id"
                                          << ""
                                          << "short_id"
                                          << "";
        // The capital letter is kept as it came, not folded to lower case.
        QTest::newRow("two-digit short_id") << ""
                                            << R"({"short_id": "0A"})"
                                            << "short_id"
                                            << "0A";
        QTest::newRow("http header") << ""
                                     << R"({"header_type": "http"})"
                                     << "header_type"
                                     << "http";
        // Absent, null and empty all become an empty flow.
        QTest::newRow("missing flow") << "flow"
                                      << ""
                                      << "flow"
                                      << "";
        QTest::newRow("null flow") << ""
                                   << R"({"flow": null})"
                                   << "flow"
                                   << "";
        QTest::newRow("empty flow") << ""
                                    << R"({"flow": ""})"
                                    << "flow"
                                    << "";
        // An ML-DSA-65 public key has 1952 bytes; 1951 and 1953 are refused further down.
        const QString mldsaKey = test::urlBase64(QByteArray(1952, 'k'));
        QTest::newRow("ML-DSA-65 key") << "" << QStringLiteral(R"({"mldsa_verify": %1})").arg(jsonText(mldsaKey))
                                       << "mldsa_verify" << mldsaKey;
        QTest::newRow("missing mldsa_verify") << "mldsa_verify"
                                              << ""
                                              << "mldsa_verify"
                                              << "";
        // Text and integer both end up as text, so 12 and "12" cannot be told apart in the
        // profile.
        QTest::newRow("revision as text") << ""
                                          << R"({"revision": "12"})"
                                          << "revision"
                                          << "12";
        QTest::newRow("revision as integer") << ""
                                             << R"({"revision": 12})"
                                             << "revision"
                                             << "12";
        QTest::newRow("negative revision") << ""
                                           << R"({"revision": -3})"
                                           << "revision"
                                           << "-3";
        // 2^64 - 1, which would turn into -1 if it were read as a signed number.
        QTest::newRow("largest unsigned revision") << ""
                                                   << R"({"revision": 18446744073709551615})"
                                                   << "revision"
                                                   << "18446744073709551615";
        // The profile takes revisions that are no number at all; only grantRevisionNumber, tested
        // below, looks for an integer in them.
        QTest::newRow("revision as free text") << ""
                                               << R"({"revision": "2025-03 b"})"
                                               << "revision"
                                               << "2025-03 b";
        // 21:30 at +08:00 is 13:30 in UTC, and the profile reports the time in UTC.
        QTest::newRow("expiry with offset") << ""
                                            << R"({"expires_at": "2025-03-01T21:30:00+08:00"})"
                                            << "expires_at"
                                            << "2025-03-01T13:30:00.000Z";
        // Empty text counts as absent, so no expectation is set; for the country an explicit null
        // does the same.
        QTest::newRow("empty egress") << ""
                                      << R"({"expected_egress_ip": ""})"
                                      << "expected_egress_ip"
                                      << "none";
        QTest::newRow("missing egress") << "expected_egress_ip"
                                        << ""
                                        << "expected_egress_ip"
                                        << "none";
        QTest::newRow("IPv6 egress") << ""
                                     << R"({"expected_egress_ip": "2001:db8::1"})"
                                     << "expected_egress_ip"
                                     << "2001:db8::1";
        QTest::newRow("empty country") << ""
                                       << R"({"expected_country_code": ""})"
                                       << "expected_country_code"
                                       << "none";
        QTest::newRow("null country") << ""
                                      << R"({"expected_country_code": null})"
                                      << "expected_country_code"
                                      << "none";
    }

    void fromJsonAccepts()
    {
        QFETCH(QString, remove);
        QFETCH(QString, set);
        QFETCH(QString, member);
        QFETCH(QString, expected);

        std::optional<ProxyProfile> profile;
        // The profile is assigned inside the lambda, so an unexpected refusal shows its message
        // here. QCOMPARE leaves the slot on a mismatch, so the dereference below only runs when a
        // profile exists.
        QCOMPARE(failureOf([&] { profile = profileOf(edited(validGrant(), remove, set)); }), "");
        QCOMPARE(describeField(*profile, member), expected);
    }

    void fromJsonRefuses_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("failure");

        // Ownership and protocol come first, then the readers, then the rules.
        QTest::newRow("another node") << ""
                                      << R"({"node_id": "jp-tokyo-2"})" << foreignGrant;
        QTest::newRow("another device") << ""
                                        << R"({"device_id": "device-0000"})" << foreignGrant;
        // Ids are compared letter for letter, so a difference in case makes the grant foreign.
        QTest::newRow("node id differs in case") << ""
                                                 << R"({"node_id": "JP-TOKYO-1"})" << foreignGrant;
        QTest::newRow("missing node id") << "node_id"
                                         << ""
                                         << "format: 数据缺少有效字段：node_id";
        QTest::newRow("numeric device id") << ""
                                           << R"({"device_id": 7})"
                                           << "format: 数据缺少有效字段：device_id";
        // Two faults in one grant: the ownership message wins, so the ids are compared before the
        // protocol is judged.
        QTest::newRow("another node with another protocol")
            << ""
            << R"({"node_id": "jp-tokyo-2", "protocol": "vmess"})" << foreignGrant;
        QTest::newRow("another protocol") << ""
                                          << R"({"protocol": "vmess"})"
                                          << "format: 当前核心不支持该节点协议";
        // The port is wrong too, but the protocol message shows that the port has not been looked
        // at yet.
        QTest::newRow("protocol before port") << ""
                                              << R"({"protocol": "trojan", "port": 0})"
                                              << "format: 当前核心不支持该节点协议";
        QTest::newRow("missing protocol") << "protocol"
                                          << ""
                                          << "format: 数据缺少有效字段：protocol";
        // Port 0 breaks a rule and the numeric uuid fails its reader. The uuid is reported, so the
        // readers finish before the first range rule is applied.
        QTest::newRow("reader before rule") << ""
                                            << R"({"port": 0, "uuid": 5})"
                                            << "format: 数据缺少有效字段：uuid";

        // 0 and 65536 are well-formed integers, so they pass the reader and fail the range rule
        // with the general message.
        QTest::newRow("port zero") << ""
                                   << R"({"port": 0})" << invalidGrant;
        QTest::newRow("port above range") << ""
                                          << R"({"port": 65536})" << invalidGrant;
        // Text, a real number and a negative integer fail in the reader, whose message names the
        // member. 443.0 is refused although its value is whole.
        QTest::newRow("port as text") << ""
                                      << R"({"port": "443"})"
                                      << "format: 数值不合法：port";
        QTest::newRow("port as real") << ""
                                      << R"({"port": 443.0})"
                                      << "format: 数值不合法：port";
        QTest::newRow("negative port") << ""
                                       << R"({"port": -443})"
                                       << "format: 数值不合法：port";
        QTest::newRow("missing host") << "host"
                                      << ""
                                      << "format: 数据缺少有效字段：host";
        // Server names are held to host syntax as well: an underscore here and a trailing dot in
        // the next row.
        QTest::newRow("bad host") << ""
                                  << R"({"host": "edge_1.example.net"})" << invalidGrant;
        QTest::newRow("bad server name") << ""
                                         << R"({"server_name": "www.example.com."})" << invalidGrant;
        // 31 and 33 bytes lie either side of the 32 that an X25519 public key has.
        QTest::newRow("short REALITY key")
            << "" << QStringLiteral(R"({"public_key": %1})").arg(jsonText(test::urlBase64(QByteArray(31, 'p'))))
            << invalidGrant;
        QTest::newRow("long REALITY key")
            << "" << QStringLiteral(R"({"public_key": %1})").arg(jsonText(test::urlBase64(QByteArray(33, 'p'))))
            << invalidGrant;
        // + and / belong to the standard Base64 alphabet, not the URL one, so decoding fails
        // before a length can be judged.
        QTest::newRow("REALITY key not base64url") << ""
                                                   << R"({"public_key": "a+b/c"})" << badBase64;
        // The general message, not the Base64 one, shows that the port rule runs before the key is
        // decoded.
        QTest::newRow("bad port before bad key") << ""
                                                 << R"({"port": 0, "public_key": "a+b/c"})" << invalidGrant;
        QTest::newRow("odd short_id") << ""
                                      << R"({"short_id": "abc"})" << invalidGrant;
        // Two digits more than the 16 of the valid grant; the count is even and each digit is
        // hexadecimal, so only the length is wrong.
        QTest::newRow("18-digit short_id") << ""
                                           << R"({"short_id": "0123456789abcdef01"})" << invalidGrant;
        QTest::newRow("non-hex short_id") << ""
                                          << R"({"short_id": "zz"})" << invalidGrant;
        QTest::newRow("numeric short_id") << ""
                                          << R"({"short_id": 12})"
                                          << "format: 数据缺少有效字段：short_id";
        // The right 32 hex digits without hyphens: only the hyphenated form is accepted.
        QTest::newRow("bad uuid") << ""
                                  << R"({"uuid": "3f2a5c1e8b4d4e6f9a1b2c3d4e5f6a7b"})" << invalidGrant;
        // In many regular expressions $ also matches before a final line feed, so a pattern closed
        // with $ alone would let this through. The fingerprint has the same row below.
        QTest::newRow("uuid with line feed") << ""
                                             << R"({"uuid": "3f2a5c1e-8b4d-4e6f-9a1b-2c3d4e5f6a7b\n"})" << invalidGrant;
        QTest::newRow("capital fingerprint") << ""
                                             << R"({"fingerprint": "Chrome"})" << invalidGrant;
        QTest::newRow("fingerprint of 33")
            << "" << QStringLiteral(R"({"fingerprint": "%1"})").arg(QString(33, 'a')) << invalidGrant;
        QTest::newRow("fingerprint with line feed") << ""
                                                    << R"({"fingerprint": "chrome\n"})" << invalidGrant;
        QTest::newRow("tcp header") << ""
                                    << R"({"header_type": "tcp"})" << invalidGrant;
        QTest::newRow("missing header") << "header_type"
                                        << ""
                                        << "format: 数据缺少有效字段：header_type";
        QTest::newRow("other flow") << ""
                                    << R"({"flow": "xtls-rprx-direct"})" << invalidGrant;
        QTest::newRow("short ML-DSA key")
            << "" << QStringLiteral(R"({"mldsa_verify": %1})").arg(jsonText(test::urlBase64(QByteArray(1951, 'k'))))
            << invalidGrant;
        QTest::newRow("long ML-DSA key")
            << "" << QStringLiteral(R"({"mldsa_verify": %1})").arg(jsonText(test::urlBase64(QByteArray(1953, 'k'))))
            << invalidGrant;
        QTest::newRow("ML-DSA key not base64url") << ""
                                                  << R"({"mldsa_verify": "k k"})" << badBase64;
        QTest::newRow("missing revision") << "revision"
                                          << ""
                                          << "format: 数据缺少有效字段：revision";
        QTest::newRow("empty revision") << ""
                                        << R"({"revision": ""})"
                                        << "format: 数据缺少有效字段：revision";
        // An integer 12 is accepted as a revision, but 12.0 is not rounded or printed as one.
        QTest::newRow("real revision") << ""
                                       << R"({"revision": 12.0})"
                                       << "format: 数据缺少有效字段：revision";
        QTest::newRow("boolean revision") << ""
                                          << R"({"revision": true})"
                                          << "format: 数据缺少有效字段：revision";
        QTest::newRow("expiry without zone") << ""
                                             << R"({"expires_at": "2025-03-01T13:00:00"})"
                                             << "format: 时间缺少明确时区：expires_at";
        // The form is right but February has no 30th, so this is reported as a bad time and not as
        // a lacking zone.
        QTest::newRow("expiry not a time") << ""
                                           << R"({"expires_at": "2025-02-30T13:00:00Z"})"
                                           << "format: 时间不合法：expires_at";
        // One second before `now`.
        QTest::newRow("expired") << ""
                                 << R"({"expires_at": "2025-03-01T11:59:59Z"})" << invalidGrant;
        // Equal to `now` is already too late: the expiry must lie strictly after it.
        QTest::newRow("expiring now") << ""
                                      << R"({"expires_at": "2025-03-01T12:00:00Z"})" << invalidGrant;
        // Expired and with an undecodable key: the Base64 message wins, so the key is decoded
        // before the expiry is judged.
        QTest::newRow("expired with bad key")
            << ""
            << R"({"expires_at": "2025-03-01T11:00:00Z", "public_key": "a+b"})" << badBase64;
        QTest::newRow("egress of three numbers") << ""
                                                 << R"({"expected_egress_ip": "203.0.113"})" << invalidGrant;
        QTest::newRow("egress as name") << ""
                                        << R"({"expected_egress_ip": "exit.example.net"})" << invalidGrant;
        QTest::newRow("egress as number") << ""
                                          << R"({"expected_egress_ip": 3405803786})"
                                          << "format: 数据缺少有效字段：expected_egress_ip";
        QTest::newRow("lower-case country") << ""
                                            << R"({"expected_country_code": "jp"})" << invalidGrant;
        QTest::newRow("three-letter country") << ""
                                              << R"({"expected_country_code": "JPN"})" << invalidGrant;
    }

    void fromJsonRefuses()
    {
        QFETCH(QString, remove);
        QFETCH(QString, set);
        QFETCH(QString, failure);

        QCOMPARE(failureOf([&] { profileOf(edited(validGrant(), remove, set)); }), failure);
    }

    void fromJsonRefusesNonObjects()
    {
        // An array has no members, so the first member that is read, node_id, is reported; there
        // is no message about the type itself.
        QCOMPARE(failureOf([] { profileOf(Json::array({validGrant()})); }), "format: 数据缺少有效字段：node_id");
    }

    void validHost_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");

        const QString label63 = QString(63, 'a');
        QTest::newRow("name") << "edge-1.example.net" << true;
        QTest::newRow("single label") << "localhost" << true;
        QTest::newRow("single character") << "a" << true;
        // Internationalised names are welcome in their ASCII form; the raw characters are refused
        // below.
        QTest::newRow("punycode") << "xn--fiqs8s.xn--55qx5d" << true;
        QTest::newRow("leading digits") << "3com.example" << true;
        // Numeric labels are allowed as long as the last label is not a number.
        QTest::newRow("numeric first labels") << "10.20.example" << true;
        QTest::newRow("IPv4") << "192.0.2.1" << true;
        QTest::newRow("IPv6") << "2001:db8::1" << true;
        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("label of 63") << label63 + ".example" << true;
        QTest::newRow("label of 64") << label63 + "a.example" << false;
        // Four labels of 63 and three dots make 255 characters; cut to 253, the last label keeps
        // 61, so every limit is just met.
        QTest::newRow("253 characters") << QStringList(4, label63).join('.').left(253) << true;
        // 251 characters leave a last label of 59, and ".ab" brings the total to 254. Each label
        // is short enough, so only the total length can refuse it.
        QTest::newRow("254 characters") << QStringList(4, label63).join('.').left(251) + ".ab" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading hyphen") << "-edge.example" << false;
        QTest::newRow("label ending in hyphen") << "edge-.example" << false;
        QTest::newRow("label starting with hyphen") << "edge.-example" << false;
        QTest::newRow("empty label") << "edge..example" << false;
        QTest::newRow("leading dot") << ".example" << false;
        QTest::newRow("trailing dot") << "example." << false;
        QTest::newRow("underscore") << "edge_1.example" << false;
        QTest::newRow("space") << "edge 1.example" << false;
        QTest::newRow("line feed") << "example.net\n" << false;
        QTest::newRow("non-ASCII") << "例子.example" << false;
        // Brackets belong to the notation of URLs, not to the address.
        QTest::newRow("bracketed IPv6") << "[::1]" << false;
        QTest::newRow("IPv6 with zone") << "fe80::1%eth0" << false;
        QTest::newRow("host and port") << "example.net:443" << false;
        // Resolvers read these as shorthand IPv4 (1.2.0.3, 8.0.0.1 in octal,
        // 127.0.0.1): they must not pass as names.
        QTest::newRow("three numbers") << "1.2.3" << false;
        QTest::newRow("octal part") << "010.0.0.1" << false;
        QTest::newRow("hex part") << "127.0x1" << false;
        // 127 * 2^24 + 1, the loopback address as a single number.
        QTest::newRow("bare integer") << "2130706433" << false;
        // Too many parts for an IPv4 address in any notation; the numeric last label still keeps
        // it from passing as a name.
        QTest::newRow("five numbers") << "1.2.3.4.5" << false;
        QTest::newRow("numeric last label") << "example.123" << false;
    }

    void validHost()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);

        QCOMPARE(ProxyProfile::validHost(text), valid);
    }

    void equalJson_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");

        QTest::newRow("same object") << R"({"a": 1, "b": "x"})"
                                     << R"({"a": 1, "b": "x"})" << true;
        // ordered_json keeps members in the order written, so a comparison position by position
        // would call these two different.
        QTest::newRow("member order") << R"({"a": 1, "b": "x"})"
                                      << R"({"b": "x", "a": 1})" << true;
        QTest::newRow("nested member order") << R"({"o": {"a": [1, {"x": null, "y": true}]}})"
                                             << R"({"o": {"a": [1, {"y": true, "x": null}]}})" << true;
        // A check that only asks whether each left member occurs on the right would accept this
        // pair; the test slot compares both ways.
        QTest::newRow("extra member") << R"({"a": 1})"
                                      << R"({"a": 1, "b": 2})" << false;
        QTest::newRow("other member name") << R"({"a": 1})"
                                           << R"({"b": 1})" << false;
        QTest::newRow("other member value") << R"({"a": 1})"
                                            << R"({"a": 2})" << false;
        QTest::newRow("empty objects") << R"({})"
                                       << R"({})" << true;
        QTest::newRow("array order") << "[1, 2]"
                                     << "[2, 1]" << false;
        QTest::newRow("array length") << "[1, 2]"
                                      << "[1, 2, 2]" << false;
        QTest::newRow("object and array") << "{}"
                                          << "[]" << false;
        // Numbers are equal by value, however they are written or stored.
        QTest::newRow("integer and real") << "1"
                                          << "1.0" << true;
        QTest::newRow("integer and exponent") << "1000"
                                              << "1e3" << true;
        QTest::newRow("integer and fraction") << "1"
                                              << "1.5" << false;
        QTest::newRow("negative integer and real") << "-1"
                                                   << "-1.0" << true;
        QTest::newRow("zero and negative zero") << "0"
                                                << "-0" << true;
        QTest::newRow("zero and negative real zero") << "0"
                                                     << "-0.0" << true;
        QTest::newRow("reals") << "0.1"
                               << "0.10" << true;
        QTest::newRow("reals differ") << "0.1"
                                      << "0.2" << false;
        QTest::newRow("2^53 as real") << "9007199254740992"
                                      << "9007199254740992.0" << true;
        // 2^53 + 1 has no double of its own: converting the integer would round it to 2^53 and
        // make the two look equal.
        QTest::newRow("2^53 + 1 against real 2^53") << "9007199254740993"
                                                    << "9007199254740992.0" << false;
        QTest::newRow("large integers") << "9007199254740993"
                                        << "9007199254740993" << true;
        QTest::newRow("large integers differ") << "9007199254740993"
                                               << "9007199254740992" << false;
        // Converted to a signed 64-bit integer, 2^64 - 1 becomes -1, so the sign has to be checked
        // before the two kinds are compared.
        QTest::newRow("largest unsigned against -1") << "18446744073709551615"
                                                     << "-1" << false;
        // As a double, 2^64 - 1 rounds up to 2^64, so the comparison cannot simply go through
        // double.
        QTest::newRow("largest unsigned against 2^64") << "18446744073709551615"
                                                       << "18446744073709551616.0" << false;
        // -2^63 is a power of two and exact as a double, so here integer and real do match.
        QTest::newRow("smallest signed against real") << "-9223372036854775808"
                                                      << "-9223372036854775808.0" << true;
        // Both have the same 64 bits, unsigned on one side and signed on the other.
        QTest::newRow("2^63 against smallest signed") << "9223372036854775808"
                                                      << "-9223372036854775808" << false;
        // Values of different kinds are never converted to each other: text, boolean and null all
        // differ from the number that resembles them.
        QTest::newRow("number and text") << "1"
                                         << R"("1")" << false;
        QTest::newRow("number and boolean") << "1"
                                            << "true" << false;
        QTest::newRow("zero and null") << "0"
                                       << "null" << false;
        QTest::newRow("nulls") << "null"
                               << "null" << true;
        QTest::newRow("booleans") << "false"
                                  << "false" << true;
        QTest::newRow("booleans differ") << "false"
                                         << "true" << false;
        // The letter and its escape parse to the same text, since the comparison works on parsed
        // values and not on the source.
        QTest::newRow("texts") << R"("é")"
                               << R"("\u00e9")" << true;
        QTest::newRow("texts differ in case") << R"("a")"
                                              << R"("A")" << false;
        QTest::newRow("empty text and null") << R"("")"
                                             << "null" << false;
    }

    void equalJson()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);

        const Json left = Json::parse(a.toStdString());
        const Json right = Json::parse(b.toStdString());
        QCOMPARE(_equalJson(left, right), equal);
        // Compared again with the sides swapped, because integer against real or a longer object
        // could be handled on one side only.
        QCOMPARE(_equalJson(right, left), equal);
    }

    void equalJsonComparesIntegersAcrossStorage()
    {
        // The parser keeps non-negative integers unsigned; values built in
        // code may be signed.
        QVERIFY(_equalJson(Json(std::int64_t(5)), Json(std::uint64_t(5))));
        // Both values have all 64 bits set, so a comparison of the raw bits would call them equal.
        QVERIFY(!_equalJson(Json(std::int64_t(-1)), Json(std::numeric_limits<std::uint64_t>::max())));
        QVERIFY(_equalJson(Json(std::numeric_limits<std::int64_t>::min()), Json(-9223372036854775808.0)));
        // JSON text has no NaN, so this can only arise in values built in code. NaN equals
        // nothing, not even another NaN.
        QVERIFY(!_equalJson(Json(std::nan("")), Json(std::nan(""))));
    }

    void equalJsonSurvivesDeepNesting()
    {
        // Deep enough that a comparison calling itself once per level could run out of stack.
        const int depth = 200000;
        const std::string text = std::string(depth, '[') + "1" + std::string(depth, ']');
        const Json deep = Json::parse(text);
        QVERIFY(_equalJson(deep, deep));
        // A separate tree whose only difference is 1.0 for 1 at the bottom, so the equality has to
        // be established level by level.
        const Json deepReal = Json::parse(std::string(depth, '[') + "1.0" + std::string(depth, ']'));
        QVERIFY(_equalJson(deep, deepReal));
        // The single difference lies under 200,000 arrays; giving up at some depth and answering
        // "equal" would show here.
        const Json deepOther = Json::parse(std::string(depth, '[') + "2" + std::string(depth, ']'));
        QVERIFY(!_equalJson(deep, deepOther));
    }

    void loadVerificationKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");

        // Two messages: one when no key is configured, one when a text is there but does not give
        // a usable key.
        const QString missing = QStringLiteral("api: 缺少配置签名公钥，请固定公钥或明确启用管理端信任");
        const QString invalid = QStringLiteral("api: 配置的 Ed25519 公钥无效");
        const QString key = test::TestSigner::publicKeyText();
        QTest::newRow("key") << key << "";
        // 32 bytes take 43 characters without padding, and one = fills them to 44; both forms are
        // accepted.
        QTest::newRow("key with padding") << key + "="
                                          << "";
        // White space around the key is ignored. For the same reason a text of spaces alone,
        // below, counts as no key and not as an invalid one.
        QTest::newRow("key among spaces") << " \t" + key + "\n"
                                          << "";
        QTest::newRow("empty") << "" << missing;
        QTest::newRow("blank") << "  " << missing;
        QTest::newRow("31 bytes") << test::urlBase64(QByteArray(31, 'k')) << invalid;
        QTest::newRow("33 bytes") << test::urlBase64(QByteArray(33, 'k')) << invalid;
        // Bytes of 0xfb encode to text starting "+/v7" in the standard alphabet. The length is a
        // correct 32 bytes, so only the alphabet is at fault.
        QTest::newRow("standard alphabet") << QString::fromLatin1(QByteArray(32, '\xfb').toBase64()) << invalid;
        QTest::newRow("not base64") << "not a key" << invalid;

        // Keys under which forged signatures verify, and encodings of y that
        // are not reduced below the field prime.
        const QList<std::pair<const char *, const char *>> weak = {
            {"y = 0 (order 4)", "0000000000000000000000000000000000000000000000000000000000000000"},
            {"y = 1 (neutral)", "0100000000000000000000000000000000000000000000000000000000000000"},
            {"y = p - 1 (order 2)", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
            {"order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
            {"order 8, other y", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
            {"y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
            {"y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
            {"y = 2^255 - 1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        };
        // Each encoding gives two rows, as listed and with the sign bit set, so a comparison of
        // all 32 bytes with a fixed list would have to hold both forms.
        for (const auto &[name, hex] : weak) {
            QByteArray encoding = QByteArray::fromHex(hex);
            QTest::newRow(name) << test::urlBase64(encoding) << invalid;
            // Ed25519 stores y in little-endian order in the lower 255 bits, so bit 7 of byte 31
            // is free for the sign and setting it leaves y unchanged.
            encoding[31] = char(encoding[31] | 0x80); // the sign of x
            QTest::newRow(qPrintable(QStringLiteral("%1, x negative").arg(QLatin1String(name))))
                << test::urlBase64(encoding) << invalid;
        }
    }

    void loadVerificationKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, failure);

        QByteArray key;
        QCOMPARE(failureOf([&] { key = tavrin::loadVerificationKey(text); }), failure);
        // An accepted text must yield the same raw key bytes, however it was padded or spaced.
        if (failure.isEmpty())
            QCOMPARE(key, test::TestSigner::publicKey());
    }

    void verifyEd25519_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("verified");

        const QByteArray key = test::TestSigner::publicKey();
        const QByteArray message = "grant";
        const QByteArray signature = test::TestSigner::sign(message);
        QByteArray flippedSignature = signature;
        // A single changed bit at the same length, so the refusal comes from the mathematics and
        // not from a size check.
        flippedSignature[10] = char(flippedSignature[10] ^ 0x01);
        QByteArray otherKey = key;
        // Whether or not the changed bytes still encode a point on the curve, the answer has to be
        // false and not an exception.
        otherKey[0] = char(otherKey[0] ^ 0x01);
        QTest::newRow("valid") << key << message << signature << true;
        // An empty message is a legitimate input with a signature of its own.
        QTest::newRow("empty message") << key << QByteArray() << test::TestSigner::sign({}) << true;
        QTest::newRow("other message") << key << QByteArray("grant!") << signature << false;
        QTest::newRow("flipped signature bit") << key << message << flippedSignature << false;
        QTest::newRow("other key") << otherKey << message << signature << false;
        QTest::newRow("short signature") << key << message << signature.left(63) << false;
        // QByteArray counts the appended zero byte, so this has 65 bytes, not 64 and a terminator;
        // the long key below works likewise.
        QTest::newRow("long signature") << key << message << signature + '\0' << false;
        QTest::newRow("short key") << key.left(31) << message << signature << false;
        QTest::newRow("long key") << key + '\0' << message << signature << false;
        QTest::newRow("no key") << QByteArray() << message << signature << false;
    }

    void verifyEd25519()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        QFETCH(bool, verified);

        // Signing or an earlier row may have left errors in the queue. Clearing it first makes the
        // final check speak for verifyEd25519 alone.
        ERR_clear_error();
        QCOMPARE(tavrin::verifyEd25519(key, message, signature), verified);
        // A refusal must not leave errors behind for the TLS code that shares
        // OpenSSL's per-thread error queue.
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    void verifyGrantResponse_data()
    {
        // Rows hold functions, not finished responses; the test slot calls them, so a response is
        // built only for the row that runs.
        QTest::addColumn<ResponseMaker>("response");
        QTest::addColumn<QString>("failure");

        QTest::newRow("signed grant") << ResponseMaker([] { return test::signedGrantResponse(validGrant()); }) << "";
        // The signed payload keeps its order and the manifest is reversed: the two are compared by
        // value, not by their bytes.
        QTest::newRow("manifest in another order") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(), {.manifest = reversedMembers(validGrant())});
        }) << "";
        // fromJson refuses a port of 443.0, as shown above, yet this response succeeds. The
        // profile is therefore read from the signed payload, and the manifest only has to equal
        // it.
        QTest::newRow("manifest port as real") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(),
                                             {.manifest = edited(validGrant(), "", R"({"port": 443.0})")});
        }) << "";
        // The largest payload accepted; one byte more is refused further down.
        QTest::newRow("payload of 32768 bytes")
            << ResponseMaker([] { return test::signedGrantResponse(validGrant(), {.payloadSize = 32768}); }) << "";
        // 21:00 at +08:00 is 13:00 in UTC, so the two expiry values are the same instant in
        // different notation.
        QTest::newRow("outer expiry in another zone") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(), {.expiresAt = "2025-03-01T21:00:00+08:00"});
        }) << "";

        // The manifest must match exactly: even an extra member that no reader asks for is a
        // difference.
        QTest::newRow("manifest with an extra member") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(), {.manifest = edited(validGrant(), "", R"({"note": ""})")});
        }) << manifestDiffers;
        QTest::newRow("manifest without a member") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(), {.manifest = edited(validGrant(), "flow")});
        }) << manifestDiffers;
        QTest::newRow("manifest with another host") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(),
                                             {.manifest = edited(validGrant(), "", R"({"host": "198.51.100.9"})")});
        }) << manifestDiffers;
        // The signed revision is 2^53 + 1 and the manifest holds 2^53 as a real, which is what a
        // parser that keeps numbers as doubles would make of it. The difference of one must still
        // be noticed.
        QTest::newRow("manifest revision rounded to a real") << ResponseMaker([] {
            const Json grant = edited(validGrant(), "", R"({"revision": 9007199254740993})");
            return test::signedGrantResponse(grant,
                                             {.manifest = edited(grant, "", R"({"revision": 9007199254740992.0})")});
        }) << manifestDiffers;
        QTest::newRow("manifest is a list") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(), {.manifest = Json::array({validGrant()})});
        }) << notAnObject;
        // An absent manifest gets the same message as one that is a list.
        QTest::newRow("manifest missing")
            << ResponseMaker([] { return edited(test::signedGrantResponse(validGrant()), "manifest"); }) << notAnObject;

        // Correctly signed but one byte over the limit; it is reported as a failed signature,
        // without a message about size.
        QTest::newRow("payload of 32769 bytes")
            << ResponseMaker([] { return test::signedGrantResponse(validGrant(), {.payloadSize = 32769}); })
            << badSignature;
        QTest::newRow("tampered payload") << ResponseMaker([] {
            Json response = test::signedGrantResponse(validGrant());
            // The replacement keeps the length and relies on the payload being compact JSON: with
            // a space after the colon nothing would be replaced, and the row would fail.
            const QByteArray payload = decoded(response, "signed_payload").replace("\"port\":443", "\"port\":444");
            setEncoded(response, "signed_payload", payload);
            // The manifest is changed in the same way, so it agrees with the payload and only the
            // signature can reveal the change.
            response["manifest"]["port"] = 444;
            return response;
        }) << badSignature;
        QTest::newRow("signature of 63 bytes") << ResponseMaker([] {
            Json response = test::signedGrantResponse(validGrant());
            setEncoded(response, "signature", decoded(response, "signature").left(63));
            return response;
        }) << badSignature;
        QTest::newRow("signature of 65 bytes") << ResponseMaker([] {
            Json response = test::signedGrantResponse(validGrant());
            setEncoded(response, "signature", decoded(response, "signature") + '\0');
            return response;
        }) << badSignature;
        QTest::newRow("signature of another grant") << ResponseMaker([] {
            Json response = test::signedGrantResponse(validGrant());
            // A genuine signature by the same key, but over a grant with port 8443, so it does not
            // fit this payload.
            response["signature"] =
                test::signedGrantResponse(edited(validGrant(), "", R"({"port": 8443})"))["signature"];
            return response;
        }) << badSignature;
        // Signature and manifest are both wrong, and the signature is reported: nothing else is
        // compared until it has been verified.
        QTest::newRow("bad signature before bad manifest") << ResponseMaker([] {
            Json response = test::signedGrantResponse(validGrant(), {.manifest = Json::array()});
            setEncoded(response, "signature", QByteArray(64, '\0'));
            return response;
        }) << badSignature;
        // The + lies outside the URL alphabet, so this fails in decoding, before the signature is
        // considered.
        QTest::newRow("payload not base64url") << ResponseMaker([] {
            return edited(test::signedGrantResponse(validGrant()), "", R"({"signed_payload": "e30+"})");
        }) << badBase64;
        QTest::newRow("signature missing")
            << ResponseMaker([] { return edited(test::signedGrantResponse(validGrant()), "signature"); })
            << "format: 数据缺少有效字段：signature";
        QTest::newRow("payload missing") << ResponseMaker([] {
            return edited(test::signedGrantResponse(validGrant()), "signed_payload");
        }) << "format: 数据缺少有效字段：signed_payload";
        // A list has no members, so the first one read, signed_payload, is reported.
        QTest::newRow("response is a list")
            << ResponseMaker([] { return Json::array({test::signedGrantResponse(validGrant())}); })
            << "format: 数据缺少有效字段：signed_payload";

        // The bytes are signed correctly here and in the next row, so these refusals come from
        // parsing, after the signature has passed.
        QTest::newRow("signed payload not JSON")
            << ResponseMaker([] { return responseSigning("{\"node_id\": "); }) << notAnObject;
        QTest::newRow("signed payload a list") << ResponseMaker([] { return responseSigning("[{}]"); }) << notAnObject;
        // One array fewer than json::maxJsonDepth plus the grant object meets the limit exactly;
        // the row after it goes one level over.
        QTest::newRow("signed grant with a member nested to the limit")
            << ResponseMaker([] { return test::signedGrantResponse(nestedPad(json::maxJsonDepth - 1)); }) << "";
        QTest::newRow("signed grant with a member nested past the limit")
            << ResponseMaker([] { return test::signedGrantResponse(nestedPad(json::maxJsonDepth)); }) << notAnObject;
        // A valid signature does not excuse malformed text: 0xff cannot occur in UTF-8.
        QTest::newRow("signed payload not UTF-8")
            << ResponseMaker([] { return responseSigning("{\"a\": \"\xff\"}"); }) << notAnObject;

        QTest::newRow("signed grant for another node") << ResponseMaker([] {
            return test::signedGrantResponse(edited(validGrant(), "", R"({"node_id": "jp-tokyo-2"})"));
        }) << foreignGrant;
        // The signed grant is foreign and the manifest is the proper one. The difference is
        // reported, so the manifest is compared before ownership is judged.
        QTest::newRow("manifest differs and grant for another node") << ResponseMaker([] {
            const Json grant = edited(validGrant(), "", R"({"node_id": "jp-tokyo-2"})");
            return test::signedGrantResponse(grant, {.manifest = validGrant()});
        }) << manifestDiffers;
        // The signature is good and the copies agree; the expiry one second before `now` alone
        // causes the refusal.
        QTest::newRow("signed grant expired") << ResponseMaker([] {
            return test::signedGrantResponse(test::grantObject(nodeId, deviceId, now.addSecs(-1)));
        }) << invalidGrant;

        // The response repeats the expiry beside the signed payload. One second's difference is
        // enough to refuse it, so the outer value cannot promise a longer life than the signed
        // one.
        QTest::newRow("outer expiry one second later") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(), {.expiresAt = "2025-03-01T13:00:01Z"});
        }) << expiryDiffers;
        QTest::newRow("outer expiry without zone") << ResponseMaker([] {
            return test::signedGrantResponse(validGrant(), {.expiresAt = "2025-03-01T13:00:00"});
        }) << "format: 时间缺少明确时区：expires_at";
        QTest::newRow("outer expiry missing")
            << ResponseMaker([] { return edited(test::signedGrantResponse(validGrant()), "expires_at"); })
            << "format: 数据缺少有效字段：expires_at";
    }

    void verifyGrantResponse()
    {
        QFETCH(ResponseMaker, response);
        QFETCH(QString, failure);

        std::optional<ProxyProfile> profile;
        // The response is built inside the lambda as well, so a failure thrown while building it
        // would be compared with the row's text too.
        QCOMPARE(failureOf([&] {
                     profile =
                         tavrin::verifyGrantResponse(response(), test::TestSigner::publicKey(), nodeId, deviceId, now);
                 }),
                 failure);
        // The accepted rows differ only in notation, order, padding or an unread member, so each
        // must give the profile of the plain grant.
        if (failure.isEmpty())
            QVERIFY(*profile == profileOf(validGrant()));
    }

    void verifyGrantResponseNeedsTheConfiguredKey_data()
    {
        QTest::addColumn<QByteArray>("key");

        QByteArray otherKey = test::TestSigner::publicKey();
        // Flips one bit below the sign bit and keeps the length, so the key is simply another
        // 32-byte value.
        otherKey[31] = char(otherKey[31] ^ 0x40);
        QTest::newRow("another key") << otherKey;
        QTest::newRow("no key") << QByteArray();
        QTest::newRow("short key") << test::TestSigner::publicKey().left(31);
    }

    void verifyGrantResponseNeedsTheConfiguredKey()
    {
        QFETCH(QByteArray, key);

        const Json response = test::signedGrantResponse(validGrant());
        // A wrong, empty or short key all give the signature message; the length of the key gets
        // no message of its own.
        QCOMPARE(failureOf([&] { tavrin::verifyGrantResponse(response, key, nodeId, deviceId, now); }), badSignature);
    }

    void grantRevisionNumber_data()
    {
        QTest::addColumn<QString>("revision"); // JSON value
        QTest::addColumn<QString>("number");   // "none" when not an integer, "refused" when it throws

        // The same number as a JSON integer and, in the next row, as text; the profile holds text
        // in both cases.
        QTest::newRow("integer") << "12"
                                 << "12";
        QTest::newRow("text") << R"("12")"
                              << "12";
        QTest::newRow("negative") << R"("-3")"
                                  << "-3";
        // Read as decimal: a leading zero does not switch to octal, which would give 10.
        QTest::newRow("leading zero") << R"("012")"
                                      << "12";
        // The two ends of the qint64 range, 2^63 - 1 and -2^63.
        QTest::newRow("largest") << R"("9223372036854775807")"
                                 << "9223372036854775807";
        QTest::newRow("smallest") << R"("-9223372036854775808")"
                                  << "-9223372036854775808";
        // 22 digits but still in range, so the size cannot be judged by counting digits.
        QTest::newRow("largest with leading zeros") << R"("0009223372036854775807")"
                                                    << "9223372036854775807";
        // One past the end. It is an integer, only too large, so it is refused instead of counting
        // as free text.
        QTest::newRow("too large") << R"("9223372036854775808")"
                                   << "refused";
        QTest::newRow("too small") << R"("-9223372036854775809")"
                                   << "refused";
        // The profile accepts this revision, as shown above; only the conversion to qint64 fails.
        QTest::newRow("too large as integer") << "18446744073709551615"
                                              << "refused";
        QTest::newRow("forty digits") << R"("1234567890123456789012345678901234567890")"
                                      << "refused";
        // From here on the texts are not plain integers: a plus sign, a space, a letter or a
        // decimal point gives no number, and no failure either.
        QTest::newRow("plus sign") << R"("+12")"
                                   << "none";
        QTest::newRow("spaces") << R"(" 12")"
                                << "none";
        QTest::newRow("suffix") << R"("12a")"
                                << "none";
        QTest::newRow("prefix") << R"("v12")"
                                << "none";
        QTest::newRow("real") << R"("12.0")"
                              << "none";
        // Arabic-Indic digits. A Unicode-aware digit test would accept them, so the check has to
        // be for 0 to 9 only.
        QTest::newRow("other digits") << R"("١٢")"
                                      << "none";
    }

    void grantRevisionNumber()
    {
        QFETCH(QString, revision);
        QFETCH(QString, number);

        const Json grant = edited(validGrant(), "", QStringLiteral(R"({"revision": %1})").arg(revision));
        // Built outside failureOf, so each row's revision must pass fromJson, and "refused" can
        // only come from grantRevisionNumber.
        const ProxyProfile profile = profileOf(grant);
        std::optional<qint64> parsed;
        const QString failure = failureOf([&] { parsed = tavrin::grantRevisionNumber(profile); });
        // On a refusal `parsed` stays empty and would read as "none" below, so this branch checks
        // message and row, then returns.
        if (!failure.isEmpty()) {
            QCOMPARE(failure, invalidGrant);
            QCOMPARE(QStringLiteral("refused"), number);
            return;
        }
        QCOMPARE(parsed ? QString::number(*parsed) : QStringLiteral("none"), number);
    }

    void grantRequestBody_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("allowAlternatePath");
        QTest::addColumn<QString>("body");

        QTest::newRow("direct") << "jp-tokyo-1" << false << R"({"node_id":"jp-tokyo-1","capabilities":["xray"]})";
        // The flag is written only when it is true; the row above shows that false leaves the
        // member out.
        QTest::newRow("alternate path")
            << "jp-tokyo-1" << true
            << R"({"node_id":"jp-tokyo-1","capabilities":["xray"],"allow_alternate_path":true})";
        QTest::newRow("non-ASCII id") << "东京-1" << false << R"({"node_id":"东京-1","capabilities":["xray"]})";
    }

    void grantRequestBody()
    {
        QFETCH(QString, node);
        QFETCH(bool, allowAlternatePath);
        QFETCH(QString, body);

        // Compared as text, so the order of the members and the compact form are part of what is
        // fixed here.
        QCOMPARE(QString::fromStdString(tavrin::grantRequestBody(node, allowAlternatePath).dump()), body);
    }
};

QTEST_GUILESS_MAIN(GrantVerificationTest)
#include "test_grant_verification.moc"
