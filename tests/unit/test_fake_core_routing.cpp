// The stand-in core routes by the rules the client writes. Tests of the
// client's routing lean on it, so here it meets documents made by the
// production configuration builder: first match wins, unmatched traffic takes
// the first outbound, and only "IPIfNonMatch" resolves names.

#include <route_matcher.h>
#include <test_signer.h>

#include <build_settings.h>
#include <core/xray/xray_config.h>
#include <model/proxy_profile.h>
#include <model/routing_policy.h>

#include <QTest>

#include <optional>

using namespace tavrin;
using Json = nlohmann::ordered_json;

namespace {

// The hosts come from the build settings, so the rows below follow whatever hosts a build is
// configured with.
const QString exitProbeHost = QString::fromLatin1(build::exitProbeHost);
const QString latencyProbeHost = QString::fromLatin1(build::latencyProbeHost);
const QString directExceptionHost = QString::fromLatin1(build::directExceptionHost);

ProxyProfile nodeProfile()
{
    // One instant serves both calls: the grant expires an hour after it and is checked against it,
    // so the real clock cannot make the profile expire in between.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Json grant = test::grantObject(QStringLiteral("node"), QStringLiteral("device"), now.addSecs(3600));
    return ProxyProfile::fromJson(grant, QStringLiteral("node"), QStringLiteral("device"), now);
}

// A user connection's document under `preset` (the user's own lists hold
// example.com and 203.0.113.0/24), or a node test's without a policy.
nlohmann::json document(std::optional<RoutingPreset> preset)
{
    // Without a preset the options keep their default policy, which is the node test's case.
    XrayConfigOptions options;
    if (preset)
        options.routingPolicy = RoutingPolicy::parse(u"example.com", u"203.0.113.0/24").withPreset(*preset);
    // The ports only fill in the document; nothing is opened, since the configuration is matched
    // and never run.
    const std::vector<Json> inbounds{localHttpInbound(18081), exitProbeInbound(18083)};
    // The round trip through text yields a plain nlohmann::json, so the matcher reads what the
    // serialised document holds.
    return nlohmann::json::parse(xrayConfig(nodeProfile(), inbounds, QStringLiteral("eth0"), options).dump());
}

} // namespace

// Needed for the optional preset to serve as a table column.
Q_DECLARE_METATYPE(std::optional<RoutingPreset>)

class TestFakeCoreRouting : public QObject {
    Q_OBJECT

private slots:
    void routesAsTheRulesSay_data()
    {
        QTest::addColumn<std::optional<RoutingPreset>>("preset");
        QTest::addColumn<QString>("inbound");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("outbound");
        // An empty optional selects the document without a policy.
        const std::optional<RoutingPreset> none;
        const auto global = std::optional(RoutingPreset::global);
        const auto custom = std::optional(RoutingPreset::custom);
        const auto bypass = std::optional(RoutingPreset::bypassChina);
        const QString probe = QStringLiteral("local-exit-probe");
        const QString http = QStringLiteral("local-http");
        // The probe inbound reaches the node only for its two configured hosts on port 443. The
        // rows after it vary letter case, host, port and subdomain; a change of port or a move to
        // a subdomain or another host ends in "blocked".
        QTest::newRow("probe to its host on 443") << global << probe << exitProbeHost << 443 << "proxy";
        QTest::newRow("probe host name in capitals") << global << probe << exitProbeHost.toUpper() << 443 << "proxy";
        QTest::newRow("probe to the latency host") << none << probe << latencyProbeHost << 443 << "proxy";
        QTest::newRow("probe to its host on 80") << global << probe << exitProbeHost << 80 << "blocked";
        QTest::newRow("probe to a subdomain") << global << probe << "www." + exitProbeHost << 443 << "blocked";
        QTest::newRow("probe anywhere else") << none << probe << "example.org" << 443 << "blocked";
        // Without a policy even a loopback address goes to the node, while the global rows send
        // private and loopback addresses direct.
        QTest::newRow("node test: everything to the node") << none << http << "127.0.0.1" << 80 << "proxy";
        QTest::newRow("global: unmatched to the node") << global << http << "example.org" << 443 << "proxy";
        QTest::newRow("global: private IPv4 direct") << global << http << "10.1.2.3" << 443 << "direct";
        QTest::newRow("global: loopback IPv6 direct") << global << http << "::1" << 443 << "direct";
        QTest::newRow("global: .local name direct") << global << http << "printer.local" << 631 << "direct";
        // Ends in the letters "local" but has no dot before them, so a bare comparison of endings
        // would send it direct.
        QTest::newRow("global: suffix without a dot") << global << http << "notlocal" << 80 << "proxy";
        // The hosts map gives this name a loopback address, but global does not resolve names, so
        // no address rule sees it and the first outbound takes it.
        QTest::newRow("global: mapped name not resolved") << global << http << "mapped.test" << 443 << "proxy";
        // Under custom the user's lists choose what goes to the node, and the rest goes direct.
        QTest::newRow("custom: listed domain") << custom << http << "example.com" << 443 << "proxy";
        QTest::newRow("custom: its subdomain") << custom << http << "a.b.example.com" << 443 << "proxy";
        QTest::newRow("custom: listed range") << custom << http << "203.0.113.9" << 443 << "proxy";
        QTest::newRow("custom: unmatched direct") << custom << http << "example.org" << 443 << "direct";
        QTest::newRow("bypass: exception host direct") << bypass << http << directExceptionHost << 443 << "direct";
        QTest::newRow("bypass: mapped name resolves to loopback") << bypass << http << "mapped.test" << 443 << "direct";
        // Geosite entries do not match in this matcher, so even a .cn name counts as unmatched and
        // takes the first outbound.
        QTest::newRow("bypass: geosite never matches") << bypass << http << "example.cn" << 443 << "proxy";
    }
    void routesAsTheRulesSay()
    {
        QFETCH(std::optional<RoutingPreset>, preset);
        QFETCH(QString, inbound);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, outbound);
        const test::HostsMap hosts{{QStringLiteral("mapped.test"), QStringLiteral("127.0.0.1:4433")}};
        QCOMPARE(test::routeOutbound(document(preset), test::RouteQuery{inbound, host, port}, hosts), outbound);
    }

    // Fields the builder never writes in these forms, which the matcher
    // still reads as the core does.
    void portRangesAndNumbers_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("outbound");
        // The port is a JSON number here, not text.
        QTest::newRow("number") << R"({"port": 8080, "outboundTag": "direct"})" << 8080 << "direct";
        // The upper bound belongs to the range: 2000 matches, and 2001 in the next row does not.
        QTest::newRow("range inside") << R"({"port": "1000-2000", "outboundTag": "direct"})" << 2000 << "direct";
        QTest::newRow("range outside") << R"({"port": "1000-2000", "outboundTag": "direct"})" << 2001 << "proxy";
        // The rule covers UDP alone and does not apply to the query, so the default outbound
        // answers.
        QTest::newRow("udp only") << R"({"network": "udp", "outboundTag": "direct"})" << 53 << "proxy";
    }
    void portRangesAndNumbers()
    {
        QFETCH(QString, rule);
        QFETCH(int, port);
        QFETCH(QString, outbound);
        // "proxy" comes first and is therefore the default, so "direct" can only come from the
        // row's rule.
        auto configuration = nlohmann::json::parse(R"({"outbounds": [{"tag": "proxy"}, {"tag": "direct"}]})");
        // The document has no "routing" yet; operator[] creates it on assignment.
        configuration["routing"]["rules"] = nlohmann::json::array({nlohmann::json::parse(rule.toStdString())});
        // Inbound and host are arbitrary, since the rules in the table name neither.
        QCOMPARE(test::routeOutbound(configuration, test::RouteQuery{"local-http", "example.org", port}, {}), outbound);
    }
};

QTEST_GUILESS_MAIN(TestFakeCoreRouting)
#include "test_fake_core_routing.moc"
