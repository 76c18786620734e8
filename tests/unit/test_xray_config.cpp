#include <golden_file.h>
#include <test_signer.h>

#include <core/xray/xray_config.h>
#include <model/proxy_profile.h>
#include <model/routing_policy.h>

#include <QTest>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace tavrin;
using Json = nlohmann::ordered_json;

namespace {

// Profiles come from the verifying reader at a pinned time, so each one is a
// grant the client could really hold.
const QDateTime pinnedNow(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
const QString nodeId = QStringLiteral("jp-tokyo-1");
const QString deviceId = QStringLiteral("device-7c1e");

constexpr int httpPort = 18081;
constexpr int socksPort = 18082;
constexpr int exitProbePort = 18083;
constexpr int metricsPort = 18084;
constexpr int measurementPort = 18085;
const QString adapterName = QStringLiteral("tavrin-tun-0123456789ab");
// A Chinese Windows names its wired adapter so; the name must reach the core
// as UTF-8 unchanged.
const QString physicalInterface = QStringLiteral("以太网");

enum class Grant {
    vision, // the test signer's grant: vision flow, short id, no ML-DSA key
    httpHeader,
    mldsa,
    bare, // no flow, no short id, no ML-DSA key
};

enum class Listeners {
    localProxy,  // HTTP and SOCKS proxies and the exit probe listener
    tun,         // the TUN adapter and the exit probe listener
    measurement, // a node test's single listener
    measurementAndExitProbe,
};

struct Setup {
    Grant grant = Grant::vision;
    Listeners listeners = Listeners::localProxy;
    std::optional<RoutingPolicy> policy;
    bool metrics = false;
};

ProxyProfile profile(Grant grant)
{
    Json object = test::grantObject(nodeId, deviceId, pinnedNow.addSecs(3600));
    switch (grant) {
    case Grant::vision:
        break;
    case Grant::httpHeader:
        object["header_type"] = "http";
        break;
    case Grant::mldsa: {
        QByteArray key(1952, '\0');
        for (int index = 0; index < key.size(); ++index)
            key[index] = char(index * 37 + 11);
        object["mldsa_verify"] = test::urlBase64(key).toStdString();
        break;
    }
    case Grant::bare:
        object.erase("flow");
        object.erase("short_id");
        object.erase("mldsa_verify");
        break;
    }
    return ProxyProfile::fromJson(object, nodeId, deviceId, pinnedNow);
}

std::vector<Json> inbounds(Listeners listeners)
{
    switch (listeners) {
    case Listeners::localProxy:
        return {localHttpInbound(httpPort), localSocksInbound(socksPort), exitProbeInbound(exitProbePort)};
    case Listeners::tun:
        return {windowsTunInbound(adapterName, physicalInterface), exitProbeInbound(exitProbePort)};
    case Listeners::measurement:
        return {nodeMeasurementInbound(measurementPort)};
    case Listeners::measurementAndExitProbe:
        return {nodeMeasurementInbound(measurementPort), exitProbeInbound(exitProbePort)};
    }
    return {};
}

// The user's lists, unlike the defaults, so that each file shows whose lists
// its preset routes by. Entered untidily: only normalised entries may reach
// the core.
RoutingPolicy userPolicy(RoutingPreset preset)
{
    return RoutingPolicy::parse(QStringLiteral("*.Example.COM.\nnews.example.org"),
                                QStringLiteral("203.0.113.0/24\n2001:db8::/32"))
        .withPreset(preset);
}

Json document(const Setup &setup)
{
    XrayConfigOptions options;
    options.routingPolicy = setup.policy;
    if (setup.metrics)
        options.localMetricsPort = metricsPort;
    return xrayConfig(profile(setup.grant), inbounds(setup.listeners), physicalInterface, options);
}

QString goldenPath(const QString &file)
{
    return QStringLiteral(TAVRIN_XRAY_CONFIG_GOLDEN_DIR "/") + file;
}

// How a document routes the inbounds, in the terms the detection rows need.
QString routingOutcome(const Json &config)
{
    if (!config.contains("routing"))
        return QStringLiteral("no routing");
    const Json &rules = config["routing"]["rules"];
    for (const Json &rule : rules) {
        if (rule.value("inboundTag", Json::array()) == Json::array({"win-tun"}))
            return QStringLiteral("tun rules");
    }
    return rules.size() == 2 ? QStringLiteral("probe rules only") : QStringLiteral("no tun rules");
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class XrayConfigTest : public QObject {
    Q_OBJECT

private slots:
    // One expected file per case: the whole document, members in order, as
    // the core receives it (pretty-printed here for readable differences).
    // TAVRIN_REGENERATE_GOLDEN=1 rewrites the files instead; read every
    // rewritten file before keeping it.
    void matchesExpectedFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Setup>("setup");

        const std::array<std::pair<RoutingPreset, QString>, 4> presets{{
            {RoutingPreset::custom, QStringLiteral("custom")},
            {RoutingPreset::bypassChina, QStringLiteral("bypass-china")},
            {RoutingPreset::proxyList, QStringLiteral("proxy-list")},
            {RoutingPreset::global, QStringLiteral("global")},
        }};
        for (const auto &[preset, name] : presets) {
            QTest::addRow("%s", qPrintable(name))
                << name + ".json" << Setup{Grant::vision, Listeners::localProxy, userPolicy(preset), true};
            QTest::addRow("%s-tun", qPrintable(name))
                << name + "-tun.json" << Setup{Grant::vision, Listeners::tun, userPolicy(preset), true};
        }
        QTest::newRow("custom-no-metrics")
            << "custom-no-metrics.json"
            << Setup{Grant::vision, Listeners::localProxy, userPolicy(RoutingPreset::custom), false};
        QTest::newRow("bypass-china-tun-no-metrics")
            << "bypass-china-tun-no-metrics.json"
            << Setup{Grant::vision, Listeners::tun, userPolicy(RoutingPreset::bypassChina), false};
        QTest::newRow("custom-empty-lists")
            << "custom-empty-lists.json"
            << Setup{Grant::vision, Listeners::localProxy, RoutingPolicy::parse(u"", u""), true};
        QTest::newRow("node-test") << "node-test.json"
                                   << Setup{Grant::vision, Listeners::measurement, std::nullopt, false};
        QTest::newRow("node-test-exit-probe")
            << "node-test-exit-probe.json"
            << Setup{Grant::vision, Listeners::measurementAndExitProbe, std::nullopt, false};
        QTest::newRow("header-http") << "header-http.json"
                                     << Setup{Grant::httpHeader, Listeners::measurement, std::nullopt, false};
        QTest::newRow("mldsa") << "mldsa.json" << Setup{Grant::mldsa, Listeners::measurement, std::nullopt, false};
        QTest::newRow("bare-grant") << "bare-grant.json"
                                    << Setup{Grant::bare, Listeners::measurement, std::nullopt, false};
    }

    void matchesExpectedFile()
    {
        QFETCH(QString, file);
        QFETCH(Setup, setup);
        const QByteArray actual = QByteArray::fromStdString(document(setup).dump(2)) + '\n';

        const QString difference = test::goldenDifference(goldenPath(file), actual);
        QVERIFY2(difference.isEmpty(), qPrintable(file + QStringLiteral(", ") + difference));
    }

    // The TUN-only rules and the exit probe fence depend on what the caller's
    // inbounds hold; the inbounds themselves reach the core untouched, however
    // odd they are.
    void inboundDetection_data()
    {
        QTest::addColumn<bool>("withPolicy"); // bypassChina, the preset with TUN-only rules
        QTest::addColumn<QByteArray>("inbounds");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no policy, probe tag outside objects")
            << false << QByteArray(R"(["local-exit-probe", ["local-exit-probe"], null, 7])") << "no routing";
        QTest::newRow("no policy, probe tag not a text")
            << false << QByteArray(R"([{"tag": ["local-exit-probe"]}, {"tag": null}])") << "no routing";
        QTest::newRow("no policy, probe listener after odd entries")
            << false << QByteArray(R"([null, {"tag": 1}, {"tag": "local-exit-probe", "protocol": "mixed"}])")
            << "probe rules only";
        QTest::newRow("tun tag, other protocol")
            << true << QByteArray(R"([{"tag": "win-tun", "port": 0, "protocol": "mixed"}])") << "no tun rules";
        QTest::newRow("tun tag, no protocol") << true << QByteArray(R"([{"tag": "win-tun"}])") << "no tun rules";
        QTest::newRow("tun protocol, other tag")
            << true << QByteArray(R"([{"tag": "vpn", "protocol": "tun"}])") << "no tun rules";
        QTest::newRow("tun tag in other case")
            << true << QByteArray(R"([{"tag": "WIN-TUN", "protocol": "tun"}])") << "no tun rules";
        QTest::newRow("tun tag and protocol in separate entries")
            << true << QByteArray(R"([{"tag": "win-tun", "protocol": "http"}, {"tag": "vpn", "protocol": "tun"}])")
            << "no tun rules";
        QTest::newRow("tun inbound after odd entries")
            << true << QByteArray(R"(["win-tun", null, {"protocol": "tun"}, {"tag": "win-tun", "protocol": "tun"}])")
            << "tun rules";
    }

    void inboundDetection()
    {
        QFETCH(bool, withPolicy);
        QFETCH(QByteArray, inbounds);
        QFETCH(QString, expected);
        const Json given = Json::parse(inbounds.toStdString());
        XrayConfigOptions options;
        if (withPolicy)
            options.routingPolicy = userPolicy(RoutingPreset::bypassChina);

        const Json config =
            xrayConfig(profile(Grant::vision), given.get<std::vector<Json>>(), physicalInterface, options);
        QCOMPARE(routingOutcome(config), expected);
        QCOMPARE(QByteArray::fromStdString(config["inbounds"].dump()), QByteArray::fromStdString(given.dump()));
    }

    // A port the core cannot listen on would give a configuration it refuses
    // or a listener nobody finds; it is a caller's mistake and stops here.
    void refusesPortsOutsideTheListeningRange_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("65536") << 65536 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("65535") << 65535 << true;
    }

    void refusesPortsOutsideTheListeningRange()
    {
        QFETCH(int, port);
        QFETCH(bool, accepted);
        const ProxyProfile node = profile(Grant::vision);
        const std::array<std::pair<const char *, std::function<void()>>, 5> uses{{
            {"local-http", [&] { localHttpInbound(port); }},
            {"local-socks", [&] { localSocksInbound(port); }},
            {"local-exit-probe", [&] { exitProbeInbound(port); }},
            {"node-measurement", [&] { nodeMeasurementInbound(port); }},
            {"metrics", [&] { xrayConfig(node, {}, physicalInterface, {.localMetricsPort = port}); }},
        }};
        for (const auto &[use, make] : uses) {
            bool refused = false;
            try {
                make();
            } catch (const std::invalid_argument &) {
                refused = true;
            }
            QVERIFY2(refused != accepted, use);
        }
    }
};

QTEST_GUILESS_MAIN(XrayConfigTest)

#include "test_xray_config.moc"
