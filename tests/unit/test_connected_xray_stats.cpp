#include <core/driver/connected_xray_stats.h>

#include <QTest>

using namespace tavrin;
using namespace std::chrono_literals;
using Json = nlohmann::json;

Q_DECLARE_METATYPE(tavrin::XrayTrafficSample)
Q_DECLARE_METATYPE(std::optional<tavrin::XrayTrafficRates>)

namespace {

XrayTrafficSample reading(qint64 uplink, qint64 downlink, Microseconds elapsed)
{
    return XrayTrafficSample{CoreTrafficCounters{uplink, downlink}, elapsed};
}

} // namespace

class ConnectedXrayStatsTest : public QObject {
    Q_OBJECT

private slots:
    // The decoder itself is covered with the core's contract; here, that a
    // reading keeps its stamp and refuses what the decoder refuses.
    void fromMetrics_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("valid");
        QTest::newRow("counters") << QByteArray(R"({"stats":{"outbound":{"proxy":{"uplink":7,"downlink":9}}}})")
                                  << true;
        QTest::newRow("negative") << QByteArray(R"({"stats":{"outbound":{"proxy":{"uplink":-7,"downlink":9}}}})")
                                  << false;
        QTest::newRow("not an integer") << QByteArray(R"({"stats":{"outbound":{"proxy":{"uplink":7,"downlink":9.5}}}})")
                                        << false;
        QTest::newRow("no proxy outbound")
            << QByteArray(R"({"stats":{"outbound":{"direct":{"uplink":7,"downlink":9}}}})") << false;
    }

    void fromMetrics()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, valid);
        const auto sample = XrayTrafficSample::fromMetrics(Json::parse(answer.toStdString()), 1234567us);
        QCOMPARE(sample, valid ? std::optional(reading(7, 9, 1234567us)) : std::nullopt);
    }

    void ratesSince_data()
    {
        QTest::addColumn<XrayTrafficSample>("previous");
        QTest::addColumn<XrayTrafficSample>("current");
        QTest::addColumn<std::optional<XrayTrafficRates>>("rates");
        // 250000 bytes in 2 s is 1 Mbit/s; each direction keeps its own count.
        QTest::newRow("both directions") << reading(1000, 5000, 1s) << reading(501000, 255000, 3s)
                                         << std::optional(XrayTrafficRates{1.0, 2.0});
        QTest::newRow("idle") << reading(10, 10, 1s) << reading(10, 10, 1500ms)
                              << std::optional(XrayTrafficRates{0.0, 0.0});
        QTest::newRow("microseconds count")
            << reading(0, 0, 0us) << reading(0, 1, 8us) << std::optional(XrayTrafficRates{1.0, 0.0});
        QTest::newRow("no time passed") << reading(0, 0, 2s) << reading(100, 100, 2s)
                                        << std::optional<XrayTrafficRates>();
        QTest::newRow("time went back") << reading(0, 0, 3s) << reading(100, 100, 2s)
                                        << std::optional<XrayTrafficRates>();
        QTest::newRow("uplink went down")
            << reading(100, 0, 1s) << reading(99, 500, 2s) << std::optional<XrayTrafficRates>();
        QTest::newRow("downlink went down")
            << reading(0, 100, 1s) << reading(500, 0, 2s) << std::optional<XrayTrafficRates>();
    }

    void ratesSince()
    {
        QFETCH(XrayTrafficSample, previous);
        QFETCH(XrayTrafficSample, current);
        QFETCH(std::optional<XrayTrafficRates>, rates);
        QCOMPARE(current.ratesSince(previous), rates);
    }
};

QTEST_GUILESS_MAIN(ConnectedXrayStatsTest)

#include "test_connected_xray_stats.moc"
