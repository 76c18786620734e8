#include <core/xray/core_adapter.h>
#include <core/xray/core_metrics.h>

#include <QDir>
#include <QTest>

using namespace tavrin;
using Json = nlohmann::ordered_json;

class CoreAdapterTest : public QObject {
    Q_OBJECT

private slots:
    void arguments()
    {
        QCOMPARE(coreArguments(CoreInvocation::run),
                 QStringList({QStringLiteral("run"), QStringLiteral("-config"), QStringLiteral("stdin:")}));
        QCOMPARE(coreArguments(CoreInvocation::configurationCheck),
                 QStringList({QStringLiteral("run"), QStringLiteral("-test"), QStringLiteral("-config"),
                              QStringLiteral("stdin:")}));
    }

    // An asset location inherited from the user's environment, under either
    // name and in any case, must not point the core at unchecked databases.
    void environmentPointsTheCoreAtItsOwnDirectory_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("directory");
        QTest::newRow("absolute") << "/opt/tavrin/xray.exe" << QDir::toNativeSeparators(QStringLiteral("/opt/tavrin"));
        QTest::newRow("relative") << "core/xray.exe"
                                  << QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("core")));
    }

    void environmentPointsTheCoreAtItsOwnDirectory()
    {
        QFETCH(QString, executable);
        QFETCH(QString, directory);
        QProcessEnvironment client;
        client.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
        client.insert(QStringLiteral("Xray_Location_Asset"), QStringLiteral("/elsewhere/1"));
        client.insert(QStringLiteral("XRAY.location.ASSET"), QStringLiteral("/elsewhere/2"));
        client.insert(QStringLiteral("XRAY_LOCATION_ASSETS"), QStringLiteral("kept"));
        client.insert(QStringLiteral("XRAY_LOCATION"), QStringLiteral("kept"));

        const QProcessEnvironment core = coreEnvironment(client, executable);
        QStringList names = core.keys();
        names.sort();
        QStringList expectedNames{QStringLiteral("PATH"), QStringLiteral("XRAY_LOCATION"),
                                  QStringLiteral("XRAY_LOCATION_ASSET"), QStringLiteral("XRAY_LOCATION_ASSETS"),
                                  QStringLiteral("xray.location.asset")};
        expectedNames.sort();
        QCOMPARE(names, expectedNames);
        QCOMPARE(core.value(QStringLiteral("XRAY_LOCATION_ASSET")), directory);
        QCOMPARE(core.value(QStringLiteral("xray.location.asset")), directory);
        QCOMPARE(core.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin"));
        QCOMPARE(core.value(QStringLiteral("XRAY_LOCATION_ASSETS")), QStringLiteral("kept"));
    }

    void trafficCounters_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("uplink"); // -1: no counters
        QTest::addColumn<qint64>("downlink");

        QTest::newRow("counters") << QByteArray(
            R"({"stats": {"outbound": {"proxy": {"uplink": 12, "downlink": 3456}}}})")
                                  << qint64(12) << qint64(3456);
        QTest::newRow("zero, beside other members")
            << QByteArray(R"({"cmdline": ["xray"], "memstats": {}, "stats": {"inbound": {"local-http": {"uplink": 9,
                "downlink": 9}}, "outbound": {"direct": {"uplink": 5, "downlink": 5}, "proxy": {"downlink": 0,
                "uplink": 0, "extra": "x"}}}})")
            << qint64(0) << qint64(0);
        QTest::newRow("largest count") << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": 9223372036854775807,
                "downlink": 1}}}})") << qint64(9223372036854775807)
                                       << qint64(1);
        QTest::newRow("beyond 63 bits") << QByteArray(
            R"({"stats": {"outbound": {"proxy": {"uplink": 9223372036854775808,
                "downlink": 1}}}})") << qint64(-1)
                                        << qint64(-1);
        QTest::newRow("negative") << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": -1, "downlink": 1}}}})")
                                  << qint64(-1) << qint64(-1);
        QTest::newRow("real number") << QByteArray(
            R"({"stats": {"outbound": {"proxy": {"uplink": 1, "downlink": 1.0}}}})")
                                     << qint64(-1) << qint64(-1);
        QTest::newRow("text") << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": "1", "downlink": 1}}}})")
                              << qint64(-1) << qint64(-1);
        QTest::newRow("downlink missing")
            << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": 1}}}})") << qint64(-1) << qint64(-1);
        QTest::newRow("no proxy outbound") << QByteArray(R"({"stats": {"outbound": {"direct": {"uplink": 1,
                "downlink": 1}}}})") << qint64(-1)
                                           << qint64(-1);
        QTest::newRow("proxy not an object")
            << QByteArray(R"({"stats": {"outbound": {"proxy": [1, 1]}}})") << qint64(-1) << qint64(-1);
        QTest::newRow("outbound not an object")
            << QByteArray(R"({"stats": {"outbound": []}})") << qint64(-1) << qint64(-1);
        QTest::newRow("no stats") << QByteArray(R"({"memstats": {}})") << qint64(-1) << qint64(-1);
        QTest::newRow("not an object") << QByteArray(R"([{"stats": {}}])") << qint64(-1) << qint64(-1);
        QTest::newRow("null") << QByteArray("null") << qint64(-1) << qint64(-1);
    }

    void trafficCounters()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, uplink);
        QFETCH(qint64, downlink);
        const std::optional<CoreTrafficCounters> counters = coreTrafficCounters(Json::parse(answer.toStdString()));
        if (uplink < 0) {
            QVERIFY(!counters);
            return;
        }
        QVERIFY(counters);
        QCOMPARE(counters->uplinkBytes, uplink);
        QCOMPARE(counters->downlinkBytes, downlink);
    }
};

QTEST_GUILESS_MAIN(CoreAdapterTest)

#include "test_core_adapter.moc"
