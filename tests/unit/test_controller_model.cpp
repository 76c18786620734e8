#include <model/bounded_json.h>
#include <model/catalog.h>
#include <model/failures/api_failure.h>
#include <model/failures/format_failure.h>
#include <model/json_readers.h>
#include <model/node_entry.h>
#include <model/password_answer.h>
#include <model/session.h>
#include <model/subscription_link.h>
#include <model/usage.h>

#include <edited_json.h>

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

using namespace tavrin;
using Json = nlohmann::ordered_json;
using tavrin::test::edited;

Q_DECLARE_METATYPE(tavrin::SubscriptionFormat)

namespace {

Json parse(const QString &text)
{
    return Json::parse(text.toStdString());
}

// The message of the FormatFailure that `call` throws; empty when it returns.
template<typename Call>
QString formatFailureOf(Call &&call)
{
    try {
        call();
    } catch (const FormatFailure &failure) {
        return failure.message;
    }
    return {};
}

// `levels` arrays, each the only element of the one around it.
QByteArray nestedArrays(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

QString describe(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("none");
}

QString describe(const std::optional<double> &value)
{
    return value ? QString::number(*value) : QStringLiteral("none");
}

QString describe(const std::optional<QDateTime> &value)
{
    if (!value)
        return QStringLiteral("none");
    // Always UTC, whatever zone the text named: the screens convert to the
    // user's zone when they show a time, and compare instants otherwise.
    return (value->timeSpec() == Qt::UTC ? QString() : QStringLiteral("not UTC: "))
        + value->toUTC().toString(Qt::ISODateWithMs);
}

QString describe(const std::optional<ServerMonthTraffic> &value)
{
    if (!value)
        return QStringLiteral("none");
    return QStringLiteral("%1/%2/%3/%4")
        .arg(value->receivedBytes)
        .arg(value->sentBytes)
        .arg(describe(std::optional(value->observedAt)))
        .arg(value->stale ? "stale" : "fresh");
}

// The field a never-failing member of a node ends up in, as text.
QString describeField(const NodeEntry &node, const QString &member)
{
    if (member == "provider_capacity_bytes")
        return describe(node.providerCapacityBytes);
    if (member == "provider_remaining_bytes")
        return describe(node.providerRemainingBytes);
    if (member == "provider_used_bytes")
        return describe(node.providerUsedBytes);
    if (member == "recent_score_active_accounts")
        return describe(node.recentScoreActiveAccounts);
    if (member == "latency_ms")
        return describe(node.latencyMs);
    if (member == "memory_usage_percent")
        return describe(node.memoryUsagePercent);
    if (member == "last_checked")
        return describe(node.lastChecked);
    if (member == "provider_reset_at")
        return describe(node.providerResetAt);
    if (member == "server_month_traffic")
        return describe(node.serverMonthTraffic);
    if (member == "authorization")
        return node.authorization;
    if (member == "provider_usage_status")
        return node.providerUsageStatus;
    if (member == "provider_capacity_unit")
        return node.providerCapacityUnit;
    return QStringLiteral("no such field: ") + member;
}

const Json minimalNode = Json::parse(R"({"id": "jp-1", "name": "东京 1"})");

const QString subscriptionToken = QStringLiteral("0123456789abcdef").repeated(4);
const QString accountLink = QStringLiteral("https://sub.example.com/sub/") + subscriptionToken;

} // namespace

class ControllerModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A fixed local zone without daylight saving (UTC+8), so that local
        // times compare the same on every machine.
        qputenv("TZ", "CST-8");
        QCOMPARE(QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::LocalTime).toUTC(), utc(2024, 5, 1, 0, 0));
    }

    // A page that keeps its cards between changes remakes them at the next
    // turn; a turn given late leaves a stale quota line on screen.
    void providerFreshnessTurnsWhenItsAnswerChanges_data()
    {
        const QDateTime observed(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
        QTest::addColumn<std::optional<QDateTime>>("resetAt");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<std::optional<QDateTime>>("turn");
        QTest::newRow("observed ahead, fresh within the tolerance")
            << std::optional<QDateTime>() << observed.addSecs(-3600) << std::optional(observed.addSecs(-300));
        QTest::newRow("fresh, stale a day on")
            << std::optional<QDateTime>() << observed << std::optional(observed.addMSecs(86400 * 1000 + 1));
        QTest::newRow("the reset comes first")
            << std::optional(observed.addSecs(7200)) << observed << std::optional(observed.addSecs(7200));
        QTest::newRow("stale for good") << std::optional<QDateTime>() << observed.addDays(2)
                                        << std::optional<QDateTime>();
    }
    void providerFreshnessTurnsWhenItsAnswerChanges()
    {
        QFETCH(std::optional<QDateTime>, resetAt);
        QFETCH(QDateTime, now);
        QFETCH(std::optional<QDateTime>, turn);
        NodeEntry node;
        node.providerObservedAt = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
        node.providerResetAt = resetAt;
        QCOMPARE(node.providerFreshnessTurnsAfter(now), turn);
        if (turn)
            QVERIFY(node.providerFreshAt(turn->addMSecs(-1)) != node.providerFreshAt(*turn));
        QCOMPARE(NodeEntry().providerFreshnessTurnsAfter(now), std::optional<QDateTime>());
    }

    void textReaders_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("optional");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("failure");

        const QString missing = QStringLiteral("数据缺少有效字段：name");
        QTest::newRow("required text") << R"({"name": "东京 1"})" << false << "东京 1"
                                       << "";
        QTest::newRow("required blank text is still text") << R"({"name": " "})" << false << " "
                                                           << "";
        QTest::newRow("required empty") << R"({"name": ""})" << false << "" << missing;
        QTest::newRow("required missing") << R"({"other": "x"})" << false << "" << missing;
        QTest::newRow("required null") << R"({"name": null})" << false << "" << missing;
        QTest::newRow("required number") << R"({"name": 5})" << false << "" << missing;
        QTest::newRow("required list") << R"({"name": ["x"]})" << false << "" << missing;
        QTest::newRow("required from a non-object") << R"(["name"])" << false << "" << missing;
        QTest::newRow("optional text") << R"({"name": "x"})" << true << "x"
                                       << "";
        QTest::newRow("optional empty") << R"({"name": ""})" << true << ""
                                        << "";
        QTest::newRow("optional missing") << R"({})" << true << ""
                                          << "";
        QTest::newRow("optional null") << R"({"name": null})" << true << ""
                                       << "";
        QTest::newRow("optional bool") << R"({"name": false})" << true << "" << missing;
        QTest::newRow("optional object") << R"({"name": {}})" << true << "" << missing;
    }

    void textReaders()
    {
        QFETCH(QString, object);
        QFETCH(bool, optional);
        QFETCH(QString, expected);
        QFETCH(QString, failure);

        QString value;
        const QString thrown = formatFailureOf([&] {
            value = optional ? json::optionalText(parse(object), "name") : json::requiredText(parse(object), "name");
        });
        QCOMPARE(thrown, failure);
        QCOMPARE(value, expected);
    }

    void countReaders_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("optional");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("failure");

        const QString invalid = QStringLiteral("数值不合法：bytes");
        QTest::newRow("required zero") << R"({"bytes": 0})" << false << qint64(0) << "";
        QTest::newRow("required largest")
            << R"({"bytes": 9223372036854775807})" << false << std::numeric_limits<qint64>::max() << "";
        QTest::newRow("required too large") << R"({"bytes": 9223372036854775808})" << false << qint64(0) << invalid;
        QTest::newRow("required negative") << R"({"bytes": -1})" << false << qint64(0) << invalid;
        QTest::newRow("required integral real") << R"({"bytes": 1.0})" << false << qint64(0) << invalid;
        QTest::newRow("required exponent") << R"({"bytes": 1e3})" << false << qint64(0) << invalid;
        QTest::newRow("required bool") << R"({"bytes": true})" << false << qint64(0) << invalid;
        QTest::newRow("required text") << R"({"bytes": "5"})" << false << qint64(0) << invalid;
        QTest::newRow("required missing") << R"({})" << false << qint64(0) << invalid;
        QTest::newRow("required null") << R"({"bytes": null})" << false << qint64(0) << invalid;
        QTest::newRow("optional value") << R"({"bytes": 42})" << true << qint64(42) << "";
        QTest::newRow("optional missing") << R"({})" << true << qint64(0) << "";
        QTest::newRow("optional null") << R"({"bytes": null})" << true << qint64(0) << "";
        QTest::newRow("optional negative") << R"({"bytes": -1})" << true << qint64(0) << invalid;
        QTest::newRow("optional real") << R"({"bytes": 2.5})" << true << qint64(0) << invalid;
        QTest::newRow("optional empty text") << R"({"bytes": ""})" << true << qint64(0) << invalid;
    }

    void countReaders()
    {
        QFETCH(QString, object);
        QFETCH(bool, optional);
        QFETCH(qint64, expected);
        QFETCH(QString, failure);

        qint64 value = 0;
        const QString thrown = formatFailureOf([&] {
            value =
                optional ? json::optionalCount(parse(object), "bytes") : json::requiredCount(parse(object), "bytes");
        });
        QCOMPARE(thrown, failure);
        QCOMPARE(value, expected);
    }

    void timestamp_data()
    {
        QTest::addColumn<QString>("member"); // JSON text of "expires_at"; empty: missing
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<QString>("failure");

        const QString noZone = QStringLiteral("时间缺少明确时区：expires_at");
        const QString invalid = QStringLiteral("时间不合法：expires_at");
        const QString missing = QStringLiteral("数据缺少有效字段：expires_at");
        const QDateTime none;
        QTest::newRow("Z") << R"("2024-05-01T10:20:30Z")" << utc(2024, 5, 1, 10, 20, 30) << "";
        QTest::newRow("positive offset") << R"("2024-05-01T08:00:00+08:00")" << utc(2024, 5, 1, 0, 0) << "";
        QTest::newRow("negative offset across midnight")
            << R"("2024-05-01T20:15:00-05:30")" << utc(2024, 5, 2, 1, 45) << "";
        QTest::newRow("fraction") << R"("2024-05-01T10:20:30.5Z")" << utc(2024, 5, 1, 10, 20, 30, 500) << "";
        QTest::newRow("microseconds") << R"("2024-05-01T10:20:30.123456+00:00")" << utc(2024, 5, 1, 10, 20, 30, 123)
                                      << "";
        QTest::newRow("fraction never spills into the next second")
            << R"("2024-12-31T23:59:59.9999Z")" << utc(2024, 12, 31, 23, 59, 59, 999) << "";
        QTest::newRow("minutes only") << R"("2024-05-01T10:20Z")" << utc(2024, 5, 1, 10, 20) << "";
        QTest::newRow("no zone") << R"("2024-05-01T10:20:30")" << none << noZone;
        QTest::newRow("compact offset") << R"("2024-05-01T10:20:30+0800")" << none << noZone;
        QTest::newRow("hour offset") << R"("2024-05-01T10:20:30+08")" << none << noZone;
        QTest::newRow("lower-case z") << R"("2024-05-01T10:20:30z")" << none << noZone;
        QTest::newRow("words ending in Z") << R"("tomorrow Z")" << none << invalid;
        QTest::newRow("date only") << R"("2024-05-01Z")" << none << invalid;
        QTest::newRow("no such day") << R"("2024-02-30T00:00:00Z")" << none << invalid;
        QTest::newRow("hour 24") << R"("2024-05-01T24:00:00Z")" << none << invalid;
        QTest::newRow("offset beyond a day") << R"("2024-05-01T10:00:00+24:00")" << none << invalid;
        QTest::newRow("trailing line feed") << R"("2024-05-01T10:20:30Z\n")" << none << invalid;
        QTest::newRow("missing") << "" << none << missing;
        QTest::newRow("number") << "1714558830" << none << missing;
    }

    void timestamp()
    {
        QFETCH(QString, member);
        QFETCH(QDateTime, expected);
        QFETCH(QString, failure);

        Json object = Json::object();
        if (!member.isEmpty())
            object["expires_at"] = parse(member);
        QDateTime value;
        QCOMPARE(formatFailureOf([&] { value = json::timestamp(object, "expires_at"); }), failure);
        QCOMPARE(value, expected);
        if (value.isValid())
            QCOMPARE(value.timeSpec(), Qt::UTC);
    }

    void optionalTime_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // UTC instant, or none

        QTest::newRow("Z") << R"("2024-05-01T00:00:00Z")"
                           << "2024-05-01T00:00:00.000Z";
        QTest::newRow("offset") << R"("2024-05-01T02:00:00.250+02:00")"
                                << "2024-05-01T00:00:00.250Z";
        QTest::newRow("compact offset") << R"("2024-05-01T02:00:00+0200")"
                                        << "2024-05-01T00:00:00.000Z";
        QTest::newRow("the local zone's offset") << R"("2024-05-01T08:00:00+08:00")"
                                                 << "2024-05-01T00:00:00.000Z";
        QTest::newRow("negative half-hour offset") << R"("2024-04-30T18:30:00-05:30")"
                                                   << "2024-05-01T00:00:00.000Z";
        QTest::newRow("offset across the date") << R"("2024-05-01T23:59:59.999-00:01")"
                                                << "2024-05-02T00:00:59.999Z";
        QTest::newRow("no zone is local time") << R"("2024-05-01T08:00:00")"
                                               << "2024-05-01T00:00:00.000Z";
        QTest::newRow("words") << R"("yesterday")"
                               << "none";
        QTest::newRow("no such month") << R"("2024-13-01T00:00:00Z")"
                                       << "none";
        QTest::newRow("date only") << R"("2024-05-01")"
                                   << "none";
        QTest::newRow("epoch number") << "1714521600"
                                      << "none";
        QTest::newRow("null") << "null"
                              << "none";
    }

    void optionalTime()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);

        QCOMPARE(describe(json::optionalTime(parse(value))), expected);
    }

    void items_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("failure");

        QTest::newRow("empty") << R"({"items": []})" << 0 << "";
        QTest::newRow("objects") << R"({"items": [{}, {"a": 1}]})" << 2 << "";
        QTest::newRow("missing") << R"({})" << 0 << "数据缺少列表";
        QTest::newRow("null") << R"({"items": null})" << 0 << "数据缺少列表";
        QTest::newRow("object") << R"({"items": {"a": {}}})" << 0 << "数据缺少列表";
        QTest::newRow("number after an object") << R"({"items": [{}, 1]})" << 0 << "数据不是 JSON 对象";
        QTest::newRow("null element") << R"({"items": [null]})" << 0 << "数据不是 JSON 对象";
    }

    void items()
    {
        QFETCH(QString, object);
        QFETCH(int, count);
        QFETCH(QString, failure);

        const Json parsed = parse(object);
        int size = 0;
        QCOMPARE(formatFailureOf([&] { size = int(json::items(parsed).size()); }), failure);
        QCOMPARE(size, count);
    }

    void decodeUrlBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("valid");

        QTest::newRow("padding added") << "aGVsbG8" << QByteArray("hello") << true;
        QTest::newRow("padding present") << "aGVsbG8=" << QByteArray("hello") << true;
        QTest::newRow("partial padding") << "YQ=" << QByteArray("a") << true;
        QTest::newRow("URL-safe alphabet") << "-_-_" << QByteArray::fromHex("fbffbf") << true;
        QTest::newRow("standard alphabet") << "+/+/" << QByteArray() << false;
        QTest::newRow("empty") << "" << QByteArray() << false;
        QTest::newRow("padding only") << "==" << QByteArray() << false;
        QTest::newRow("three padding characters") << "YQ===" << QByteArray() << false;
        QTest::newRow("single character") << "a" << QByteArray() << false;
        QTest::newRow("padding in the middle") << "YQ==YQ" << QByteArray() << false;
        QTest::newRow("too much padding for the length") << "YWJj=" << QByteArray() << false;
        QTest::newRow("trailing line feed") << "aGVsbG8\n" << QByteArray() << false;
        QTest::newRow("inner space") << "aGVs bG8" << QByteArray() << false;
    }

    void decodeUrlBase64()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QFETCH(bool, valid);

        QByteArray decoded;
        QCOMPARE(formatFailureOf([&] { decoded = json::decodeUrlBase64(text); }),
                 valid ? QString() : QStringLiteral("无效的 Base64URL 内容"));
        QCOMPARE(decoded, expected);
    }

    void textForm_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("text") << R"("denied")"
                              << "denied";
        QTest::newRow("empty text") << R"("")"
                                    << "";
        QTest::newRow("integer") << "7"
                                 << "7";
        QTest::newRow("real") << "-1.5"
                              << "-1.5";
        QTest::newRow("bool") << "true"
                              << "true";
        QTest::newRow("null") << "null"
                              << "";
        QTest::newRow("object keeps member order") << R"({"b": 1, "a": ["x"]})"
                                                   << R"({"b":1,"a":["x"]})";
    }

    void textForm()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);

        QCOMPARE(json::textForm(parse(value)), expected);
    }

    void fullNode()
    {
        const Json object = Json::parse(R"({
            "id": "jp-1",
            "name": "东京 1",
            "country": "JP",
            "continent": "asia",
            "region_key": "jp-tyo",
            "region_name": "东京",
            "tier": "premium",
            "availability": "online",
            "reason": "维护中",
            "authorization": "denied",
            "can_connect": true,
            "can_test_direct": false,
            "last_checked": "2024-05-01T01:00:00Z",
            "latency_ms": 42.5,
            "provider_capacity_bytes": 1000,
            "provider_remaining_bytes": 400,
            "provider_reset_at": "2024-06-01T00:00:00+08:00",
            "provider_observed_at": "2024-05-01T02:00:00Z",
            "provider_used_bytes": 600,
            "provider_usage_status": "ok",
            "provider_capacity_unit": "GB",
            "xray_observed_lifetime_bytes": 5,
            "xray_usage_observed_at": "2024-05-01T00:00:00Z",
            "xray_usage_status": "ok",
            "recent_active_window_seconds": 300,
            "recent_active_accounts": 3,
            "recent_active_accounts_observed_at": "2024-05-01T00:00:00Z",
            "recent_score_active_accounts": 7,
            "recent_score_active_accounts_observed_at": "2024-05-01T03:00:00Z",
            "memory_usage_percent": 61,
            "memory_usage_observed_at": "2024-05-01T04:00:00Z",
            "server_traffic": {"received_bytes": 1},
            "server_month_traffic": {"received_bytes": 10, "sent_bytes": 20,
                                     "observed_at": "2024-05-01T05:00:00Z", "stale": true}
        })");

        const NodeEntry node = NodeEntry::fromJson(object);
        QCOMPARE(node.id, "jp-1");
        QCOMPARE(node.name, "东京 1");
        QCOMPARE(node.country, "JP");
        QCOMPARE(node.continent, "asia");
        QCOMPARE(node.regionKey, "jp-tyo");
        QCOMPARE(node.regionName, "东京");
        QCOMPARE(node.tier, "premium");
        QCOMPARE(node.reason, "维护中");
        QCOMPARE(node.authorization, "denied");
        QCOMPARE(node.canConnect, true);
        QCOMPARE(node.canTestDirect, false);
        QCOMPARE(describe(node.lastChecked), "2024-05-01T01:00:00.000Z");
        QCOMPARE(describe(node.latencyMs), "42.5");
        QCOMPARE(describe(node.providerCapacityBytes), "1000");
        QCOMPARE(describe(node.providerRemainingBytes), "400");
        QCOMPARE(describe(node.providerResetAt), "2024-05-31T16:00:00.000Z");
        QCOMPARE(describe(node.providerObservedAt), "2024-05-01T02:00:00.000Z");
        QCOMPARE(describe(node.providerUsedBytes), "600");
        QCOMPARE(node.providerUsageStatus, "ok");
        QCOMPARE(node.providerCapacityUnit, "GB");
        QCOMPARE(describe(node.recentScoreActiveAccounts), "7");
        QCOMPARE(describe(node.recentScoreActiveAccountsObservedAt), "2024-05-01T03:00:00.000Z");
        QCOMPARE(describe(node.memoryUsagePercent), "61");
        QCOMPARE(describe(node.memoryUsageObservedAt), "2024-05-01T04:00:00.000Z");
        QCOMPARE(describe(node.serverMonthTraffic), "10/20/2024-05-01T05:00:00.000Z/stale");
    }

    void minimalNodeHasEmptyDefaults()
    {
        // The snapshot and the built-in catalog build nodes the same way:
        // everything they do not carry is empty, false or none.
        QCOMPARE(NodeEntry::fromJson(minimalNode), (NodeEntry{.id = "jp-1", .name = "东京 1"}));
    }

    void nodeFlags_data()
    {
        QTest::addColumn<QString>("members");
        QTest::addColumn<bool>("canConnect");
        QTest::addColumn<bool>("canTestDirect");

        QTest::newRow("true, direct test copies it") << R"({"can_connect": true})" << true << true;
        QTest::newRow("text true is not true") << R"({"can_connect": "true"})" << false << false;
        QTest::newRow("one is not true") << R"({"can_connect": 1})" << false << false;
        QTest::newRow("direct test refused") << R"({"can_connect": true, "can_test_direct": false})" << true << false;
        QTest::newRow("direct test allowed alone")
            << R"({"can_connect": false, "can_test_direct": true})" << false << true;
        QTest::newRow("direct test as text copies")
            << R"({"can_connect": true, "can_test_direct": "false"})" << true << true;
        QTest::newRow("direct test null copies") << R"({"can_connect": true, "can_test_direct": null})" << true << true;
    }

    void nodeFlags()
    {
        QFETCH(QString, members);
        QFETCH(bool, canConnect);
        QFETCH(bool, canTestDirect);

        const NodeEntry node = NodeEntry::fromJson(edited(minimalNode, {}, members));
        QCOMPARE(node.canConnect, canConnect);
        QCOMPARE(node.canTestDirect, canTestDirect);
    }

    void nodeLenientMembers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("capacity null") << "provider_capacity_bytes"
                                       << "null"
                                       << "none";
        QTest::newRow("capacity zero") << "provider_capacity_bytes"
                                       << "0"
                                       << "0";
        QTest::newRow("remaining null") << "provider_remaining_bytes"
                                        << "null"
                                        << "none";
        QTest::newRow("used -1") << "provider_used_bytes"
                                 << "-1"
                                 << "none";
        QTest::newRow("used real") << "provider_used_bytes"
                                   << "1.0"
                                   << "none";
        QTest::newRow("used text") << "provider_used_bytes"
                                   << R"("5")"
                                   << "none";
        QTest::newRow("used") << "provider_used_bytes"
                              << "5"
                              << "5";
        QTest::newRow("score accounts negative") << "recent_score_active_accounts"
                                                 << "-3"
                                                 << "none";
        QTest::newRow("score accounts bool") << "recent_score_active_accounts"
                                             << "true"
                                             << "none";
        QTest::newRow("latency integer") << "latency_ms"
                                         << "12"
                                         << "12";
        QTest::newRow("latency text") << "latency_ms"
                                      << R"("12")"
                                      << "none";
        QTest::newRow("memory text") << "memory_usage_percent"
                                     << R"("40%")"
                                     << "none";
        QTest::newRow("last checked words") << "last_checked"
                                            << R"("soon")"
                                            << "none";
        QTest::newRow("reset at number") << "provider_reset_at"
                                         << "1714521600"
                                         << "none";
        QTest::newRow("authorization number") << "authorization"
                                              << "7"
                                              << "7";
        QTest::newRow("authorization object") << "authorization"
                                              << R"({"allowed": false})"
                                              << R"({"allowed":false})";
        QTest::newRow("usage status bool") << "provider_usage_status"
                                           << "false"
                                           << "false";
        QTest::newRow("capacity unit null") << "provider_capacity_unit"
                                            << "null"
                                            << "";
        QTest::newRow("month traffic fresh")
            << "server_month_traffic"
            << R"({"received_bytes": 1, "sent_bytes": 2, "observed_at": "2024-05-01T00:00:00Z"})"
            << "1/2/2024-05-01T00:00:00.000Z/fresh";
        QTest::newRow("month traffic stale as text")
            << "server_month_traffic"
            << R"({"received_bytes": 1, "sent_bytes": 2, "observed_at": "2024-05-01T00:00:00Z", "stale": "true"})"
            << "1/2/2024-05-01T00:00:00.000Z/fresh";
        QTest::newRow("month traffic without observed_at") << "server_month_traffic"
                                                           << R"({"received_bytes": 1, "sent_bytes": 2, "stale": true})"
                                                           << "none";
        QTest::newRow("month traffic observed_at words")
            << "server_month_traffic"
            << R"({"received_bytes": 1, "sent_bytes": 2, "observed_at": "now"})"
            << "none";
        QTest::newRow("month traffic negative received")
            << "server_month_traffic"
            << R"({"received_bytes": -1, "sent_bytes": 2, "observed_at": "2024-05-01T00:00:00Z"})"
            << "none";
        QTest::newRow("month traffic real sent")
            << "server_month_traffic"
            << R"({"received_bytes": 1, "sent_bytes": 2.5, "observed_at": "2024-05-01T00:00:00Z"})"
            << "none";
        QTest::newRow("month traffic list") << "server_month_traffic"
                                            << "[1, 2]"
                                            << "none";
    }

    void nodeLenientMembers()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QString, expected);

        const NodeEntry node =
            NodeEntry::fromJson(edited(minimalNode, {}, QStringLiteral("{\"%1\": %2}").arg(member, value)));
        QCOMPARE(describeField(node, member), expected);
    }

    void nodeIgnoresMember_data()
    {
        QTest::addColumn<QString>("members");

        QTest::newRow("server traffic text") << R"({"server_traffic": "anything"})";
        QTest::newRow("server traffic negative") << R"({"server_traffic": -1})";
        QTest::newRow("xray lifetime real") << R"({"xray_observed_lifetime_bytes": -5.5})";
        QTest::newRow("xray observed at number") << R"({"xray_usage_observed_at": 7})";
        QTest::newRow("xray status list") << R"({"xray_usage_status": []})";
        QTest::newRow("active window text") << R"({"recent_active_window_seconds": "x"})";
        QTest::newRow("active accounts negative") << R"({"recent_active_accounts": -1})";
        QTest::newRow("active accounts observed object") << R"({"recent_active_accounts_observed_at": {}})";
        QTest::newRow("availability text") << R"({"availability": "online"})";
        QTest::newRow("availability null") << R"({"availability": null})";
        QTest::newRow("unknown member") << R"({"future_field": {"x": 1}})";
    }

    void nodeIgnoresMember()
    {
        QFETCH(QString, members);

        QCOMPARE(NodeEntry::fromJson(edited(minimalNode, {}, members)), NodeEntry::fromJson(minimalNode));
    }

    void nodeRejects_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("failure");

        QTest::newRow("id missing") << "id"
                                    << ""
                                    << "数据缺少有效字段：id";
        QTest::newRow("id number") << ""
                                   << R"({"id": 5})"
                                   << "数据缺少有效字段：id";
        QTest::newRow("name empty") << ""
                                    << R"({"name": ""})"
                                    << "数据缺少有效字段：name";
        QTest::newRow("country number") << ""
                                        << R"({"country": 81})"
                                        << "数据缺少有效字段：country";
        QTest::newRow("continent bool") << ""
                                        << R"({"continent": true})"
                                        << "数据缺少有效字段：continent";
        QTest::newRow("region key list") << ""
                                         << R"({"region_key": []})"
                                         << "数据缺少有效字段：region_key";
        QTest::newRow("region name object") << ""
                                            << R"({"region_name": {}})"
                                            << "数据缺少有效字段：region_name";
        QTest::newRow("tier number") << ""
                                     << R"({"tier": 1})"
                                     << "数据缺少有效字段：tier";
        QTest::newRow("availability number") << ""
                                             << R"({"availability": 3})"
                                             << "数据缺少有效字段：availability";
        QTest::newRow("reason bool") << ""
                                     << R"({"reason": false})"
                                     << "数据缺少有效字段：reason";
        QTest::newRow("capacity -1") << ""
                                     << R"({"provider_capacity_bytes": -1})"
                                     << "数值不合法：provider_capacity_bytes";
        QTest::newRow("capacity real") << ""
                                       << R"({"provider_capacity_bytes": 1.5})"
                                       << "数值不合法：provider_capacity_bytes";
        QTest::newRow("capacity text") << ""
                                       << R"({"provider_capacity_bytes": "10"})"
                                       << "数值不合法：provider_capacity_bytes";
        QTest::newRow("remaining -1") << ""
                                      << R"({"provider_remaining_bytes": -1})"
                                      << "数值不合法：provider_remaining_bytes";
        QTest::newRow("remaining bool") << ""
                                        << R"({"provider_remaining_bytes": true})"
                                        << "数值不合法：provider_remaining_bytes";
        QTest::newRow("first bad member in reading order")
            << ""
            << R"({"provider_remaining_bytes": -1, "tier": 1, "availability": 3})"
            << "数据缺少有效字段：tier";
    }

    void nodeRejects()
    {
        QFETCH(QString, remove);
        QFETCH(QString, members);
        QFETCH(QString, failure);

        QCOMPARE(formatFailureOf([&] { NodeEntry::fromJson(edited(minimalNode, remove, members)); }), failure);
    }

    void catalog_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("failure");

        QTest::newRow("in order") << R"({"items": [{"id": "b", "name": "B"}, {"id": "a", "name": "A"}]})"
                                  << QStringList{"b", "a"} << "";
        QTest::newRow("empty") << R"({"items": []})" << QStringList() << "";
        QTest::newRow("no items") << R"({"nodes": []})" << QStringList() << "数据缺少列表";
        QTest::newRow("element not an object")
            << R"({"items": [{"id": "a", "name": "A"}, "b"]})" << QStringList() << "数据不是 JSON 对象";
        QTest::newRow("one bad capacity fails all")
            << R"({"items": [{"id": "a", "name": "A"}, {"id": "b", "name": "B", "provider_capacity_bytes": -1}]})"
            << QStringList() << "数值不合法：provider_capacity_bytes";
        QTest::newRow("first failing element decides")
            << R"({"items": [{"id": "a", "name": "A", "availability": 3}, {"id": "b"}]})" << QStringList()
            << "数据缺少有效字段：availability";
    }

    void catalog()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, failure);

        QStringList decoded;
        QCOMPARE(formatFailureOf([&] {
                     for (const NodeEntry &node : catalogFromJson(parse(body)))
                         decoded << node.id;
                 }),
                 failure);
        QCOMPARE(decoded, ids);
    }

    // ---- nesting depth

    void boundedParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parsed");
        const QByteArray brackets(100, '[');
        QTest::newRow("nested to the limit") << R"({"pad":)" + nestedArrays(json::maxJsonDepth - 1) + "}" << true;
        QTest::newRow("nested past the limit") << R"({"pad":)" + nestedArrays(json::maxJsonDepth) + "}" << false;
        QTest::newRow("objects nested past the limit") << QByteArray(R"({"a":)").repeated(json::maxJsonDepth) + "{}"
                + QByteArray(json::maxJsonDepth, '}') << false;
        // Plain literals: moc misreads some raw strings that hold quotes.
        QTest::newRow("brackets inside a text") << "{\"pad\":\"" + brackets + "\"}" << true;
        QTest::newRow("brackets after an escaped quote") << "{\"pad\":\"\\\"" + brackets + "\"}" << true;
        QTest::newRow("nesting after an escaped backslash")
            << "{\"pad\":\"\\\\\",\"deep\":" + nestedArrays(json::maxJsonDepth) + "}" << false;
        QTest::newRow("an array") << QByteArray("[{}]") << false;
        QTest::newRow("not JSON") << QByteArray(R"({"a":)") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void boundedParse()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, parsed);
        QCOMPARE(json::parseBoundedObject(text).has_value(), parsed);
    }

    void deepBodyIsRefusedOnTheSmallestStack()
    {
        // Windows gives the main thread 1 MiB of stack. A valid answer nested
        // 100,000 levels deep in 200 KB, with members after the deep one, used
        // to overflow it while being parsed, with or without sanitizers.
        const QByteArray body = R"({"pad":)" + nestedArrays(100000) + R"(,"items":[],"a":1,"b":2})";
        std::optional<bool> parsed;
        const std::unique_ptr<QThread> thread(
            QThread::create([&] { parsed = json::parseBoundedObject(body).has_value(); }));
        thread->setStackSize(1024 * 1024);
        thread->start();
        QVERIFY(thread->wait(QDeadlineTimer(std::chrono::seconds(20))));
        QCOMPARE(parsed, std::optional<bool>(false));
    }

    void usage_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("members");
        QTest::addColumn<qint64>("usedBytes");
        QTest::addColumn<QString>("quotaBytes");
        QTest::addColumn<QString>("failure");

        QTest::newRow("complete") << ""
                                  << "" << qint64(300) << "1000"
                                  << "";
        QTest::newRow("no quota") << "quota_bytes"
                                  << "" << qint64(300) << "none"
                                  << "";
        QTest::newRow("null quota") << ""
                                    << R"({"quota_bytes": null})" << qint64(300) << "none"
                                    << "";
        QTest::newRow("zero quota is a quota") << ""
                                               << R"({"quota_bytes": 0})" << qint64(300) << "0"
                                               << "";
        QTest::newRow("negative quota") << ""
                                        << R"({"quota_bytes": -1})" << qint64(0) << ""
                                        << "数值不合法：quota_bytes";
        QTest::newRow("real quota") << ""
                                    << R"({"quota_bytes": 1.5})" << qint64(0) << ""
                                    << "数值不合法：quota_bytes";
        QTest::newRow("no used") << "used_bytes"
                                 << "" << qint64(0) << ""
                                 << "数值不合法：used_bytes";
        QTest::newRow("total up text") << ""
                                       << R"({"total_up_bytes": "1"})" << qint64(0) << ""
                                       << "数值不合法：total_up_bytes";
        QTest::newRow("no total down") << "total_down_bytes"
                                       << "" << qint64(0) << ""
                                       << "数值不合法：total_down_bytes";
        QTest::newRow("no items") << "items"
                                  << "" << qint64(0) << ""
                                  << "数据缺少列表";
        QTest::newRow("row not an object") << ""
                                           << R"({"items": [1]})" << qint64(0) << ""
                                           << "数据不是 JSON 对象";
        QTest::newRow("empty row") << ""
                                   << R"({"items": [{}]})" << qint64(300) << "1000"
                                   << "";
        QTest::newRow("null row members")
            << ""
            << R"({"items": [{"node_id": null, "device_id": null, "up_bytes": null, "down_bytes": null}]})"
            << qint64(300) << "1000"
            << "";
        QTest::newRow("row node id number") << ""
                                            << R"({"items": [{"node_id": 5}]})" << qint64(0) << ""
                                            << "数据缺少有效字段：node_id";
        QTest::newRow("row inbound id bool") << ""
                                             << R"({"items": [{"inbound_id": true}]})" << qint64(0) << ""
                                             << "数据缺少有效字段：inbound_id";
        QTest::newRow("row device id list") << ""
                                            << R"({"items": [{"device_id": []}]})" << qint64(0) << ""
                                            << "数据缺少有效字段：device_id";
        QTest::newRow("row up negative") << ""
                                         << R"({"items": [{"up_bytes": -1}]})" << qint64(0) << ""
                                         << "数值不合法：up_bytes";
        QTest::newRow("row down real") << ""
                                       << R"({"items": [{"down_bytes": 2.0}]})" << qint64(0) << ""
                                       << "数值不合法：down_bytes";
    }

    void usage()
    {
        QFETCH(QString, remove);
        QFETCH(QString, members);
        QFETCH(qint64, usedBytes);
        QFETCH(QString, quotaBytes);
        QFETCH(QString, failure);

        const Json base = Json::parse(R"({
            "total_up_bytes": 100, "total_down_bytes": 200, "quota_bytes": 1000, "used_bytes": 300,
            "items": [{"node_id": "jp-1", "inbound_id": "in-1", "device_id": "d-1", "up_bytes": 100, "down_bytes": 200}]
        })");
        Usage decoded;
        QCOMPARE(formatFailureOf([&] { decoded = Usage::fromJson(edited(base, remove, members)); }), failure);
        if (failure.isEmpty()) {
            QCOMPARE(decoded.usedBytes, usedBytes);
            QCOMPARE(describe(decoded.quotaBytes), quotaBytes);
        }
    }

    void session_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("members");
        QTest::addColumn<QDateTime>("expiresAt");
        QTest::addColumn<QString>("failure");

        const QDateTime none;
        QTest::newRow("complete") << ""
                                  << "" << utc(2030, 1, 1, 4, 0) << "";
        QTest::newRow("expiry without zone")
            << ""
            << R"({"expires_at": "2030-01-01T12:00:00"})" << none << "时间缺少明确时区：expires_at";
        QTest::newRow("expiry words") << ""
                                      << R"({"expires_at": "never Z"})" << none << "时间不合法：expires_at";
        QTest::newRow("no expiry") << "expires_at"
                                   << "" << none << "数据缺少有效字段：expires_at";
        QTest::newRow("empty token") << ""
                                     << R"({"token": ""})" << none << "数据缺少有效字段：token";
        QTest::newRow("no user name") << "username"
                                      << "" << none << "数据缺少有效字段：username";
    }

    void session()
    {
        QFETCH(QString, remove);
        QFETCH(QString, members);
        QFETCH(QDateTime, expiresAt);
        QFETCH(QString, failure);

        const Json base =
            Json::parse(R"({"token": "t-123", "username": "alice", "expires_at": "2030-01-01T12:00:00+08:00"})");
        Session decoded;
        QCOMPARE(formatFailureOf([&] { decoded = Session::fromJson(edited(base, remove, members)); }), failure);
        if (!failure.isEmpty())
            return;
        QCOMPARE(decoded.token, "t-123");
        QCOMPARE(decoded.username, "alice");
        QCOMPARE(decoded.expiresAt, expiresAt);
        QCOMPARE(decoded.expiresAt.timeSpec(), Qt::UTC);
        QVERIFY(decoded.valid(expiresAt.addMSecs(-1)));
        QVERIFY(!decoded.valid(expiresAt));
    }

    void subscriptionLink_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<SubscriptionFormat>("format");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("apiFailure");
        QTest::addColumn<QString>("formatFailure");

        const auto answer = [](const QString &url, const QString &singBox = QString()) {
            QString text = QStringLiteral("{\"url\": \"%1\"").arg(url);
            if (!singBox.isNull())
                text += QStringLiteral(", \"sing_box_url\": %1").arg(singBox);
            return text + u'}';
        };
        const auto quoted = [](const QString &text) { return u'"' + text + u'"'; };
        const auto shadowrocket = SubscriptionFormat::shadowrocket;
        const auto singBox = SubscriptionFormat::singBox;
        const QString invalid = QStringLiteral("管理端返回了无效的订阅链接");
        const QString notOffered = QStringLiteral("管理端当前未提供 sing-box 订阅链接");
        const QString mismatch = QStringLiteral("管理端返回的 sing-box 订阅链接与账号订阅不一致");
        const QString singBoxLink = accountLink + QStringLiteral("?format=sing-box");

        QTest::newRow("shadowrocket") << answer(accountLink) << shadowrocket << accountLink << ""
                                      << "";
        QTest::newRow("shadowrocket with port")
            << answer("https://sub.example.com:8443/sub/" + subscriptionToken) << shadowrocket
            << "https://sub.example.com:8443/sub/" + subscriptionToken << ""
            << "";
        QTest::newRow("shadowrocket normalises the host")
            << answer("https://Sub.EXAMPLE.com/sub/" + subscriptionToken) << shadowrocket << accountLink << ""
            << "";
        QTest::newRow("shadowrocket ignores the sing-box accountLink")
            << answer(accountLink, "5") << shadowrocket << accountLink << ""
            << "";
        QTest::newRow("sing-box") << answer(accountLink, quoted(singBoxLink)) << singBox << singBoxLink << ""
                                  << "";
        QTest::newRow("sing-box not offered") << answer(accountLink) << singBox << "" << notOffered << "";
        QTest::newRow("sing-box null") << answer(accountLink, "null") << singBox << "" << notOffered << "";
        QTest::newRow("sing-box upper-case query")
            << answer(accountLink, quoted(accountLink + "?Format=sing-box")) << singBox << "" << mismatch << "";
        QTest::newRow("sing-box extra parameter")
            << answer(accountLink, quoted(singBoxLink + "&x=1")) << singBox << "" << mismatch << "";
        QTest::newRow("sing-box other token")
            << answer(accountLink, quoted(QString(singBoxLink).replace("/sub/0", "/sub/1"))) << singBox << ""
            << mismatch << "";
        QTest::newRow("sing-box over http")
            << answer(accountLink, quoted(QString(singBoxLink).replace("https:", "http:"))) << singBox << "" << mismatch
            << "";
        QTest::newRow("sing-box number") << answer(accountLink, "1") << singBox << "" << mismatch << "";
        QTest::newRow("sing-box bad url checked first")
            << answer("http://sub.example.com/sub/" + subscriptionToken) << singBox << "" << invalid << "";

        const QStringList refused = {
            accountLink + "?a=1",
            accountLink + "?",
            accountLink + "#top",
            "https://sub.example.com/sub/" + subscriptionToken.toUpper(),
            "http://sub.example.com/sub/" + subscriptionToken,
            "HTTPS://sub.example.com/sub/" + subscriptionToken,
            "https://user@sub.example.com/sub/" + subscriptionToken,
            "https://user:secret@sub.example.com/sub/" + subscriptionToken,
            "https://@sub.example.com/sub/" + subscriptionToken,
            "https:///sub/" + subscriptionToken,
            "https:/sub/" + subscriptionToken,
            "https://sub.example.com:99999/sub/" + subscriptionToken,
            "https://sub example.com/sub/" + subscriptionToken,
            "https://sub.example.com/sub/" + subscriptionToken.left(63),
            "https://sub.example.com/sub/" + subscriptionToken + "0",
            accountLink + "/",
            accountLink + "%0A",
            "https://sub.example.com/subs/" + subscriptionToken,
            "https://sub.example.com/x/sub/" + subscriptionToken,
            "https://sub.example.com/sub/../sub/" + subscriptionToken,
        };
        for (const QString &url : refused) {
            QTest::addRow("refused %s", qPrintable(url)) << answer(url) << shadowrocket << "" << invalid << "";
            QTest::addRow("refused for sing-box %s", qPrintable(url))
                << answer(url, quoted(url + "?format=sing-box")) << singBox << "" << invalid << "";
        }

        QTest::newRow("url missing") << R"({"sing_box_url": "x"})" << singBox << ""
                                     << ""
                                     << "数据缺少有效字段：url";
        QTest::newRow("url empty") << answer("") << shadowrocket << ""
                                   << ""
                                   << "数据缺少有效字段：url";
        QTest::newRow("url number") << R"({"url": 5})" << shadowrocket << ""
                                    << ""
                                    << "数据缺少有效字段：url";
    }

    void subscriptionLink()
    {
        QFETCH(QString, answer);
        QFETCH(SubscriptionFormat, format);
        QFETCH(QString, expected);
        QFETCH(QString, apiFailure);
        QFETCH(QString, formatFailure);

        QString result;
        QString thrownApi;
        const QString thrownFormat = formatFailureOf([&] {
            try {
                result = subscriptionLinkFrom(parse(answer), format);
            } catch (const ApiFailure &failure) {
                thrownApi = failure.message;
                QVERIFY(!failure.status);
            }
        });
        QCOMPARE(thrownFormat, formatFailure);
        QCOMPARE(thrownApi, apiFailure);
        QCOMPARE(result, expected);
    }

    void passwordAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("confirmed");

        QTest::newRow("ok") << R"({"ok": true})" << true;
        QTest::newRow("ok false") << R"({"ok": false})" << false;
        QTest::newRow("ok as text") << R"({"ok": "true"})" << false;
        QTest::newRow("ok as one") << R"({"ok": 1})" << false;
        QTest::newRow("ok null") << R"({"ok": null})" << false;
        QTest::newRow("empty object") << R"({})" << false;
        QTest::newRow("list") << R"([true])" << false;
    }

    void passwordAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, confirmed);

        QString thrown;
        try {
            requirePasswordChanged(parse(answer));
        } catch (const ApiFailure &failure) {
            thrown = failure.message;
        }
        QCOMPARE(thrown, confirmed ? QString() : QStringLiteral("管理端未确认密码已更新"));
    }
};

QTEST_GUILESS_MAIN(ControllerModelTest)
#include "test_controller_model.moc"
