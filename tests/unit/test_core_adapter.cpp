/*
 * Tests the helpers that launch the core process and read its traffic metrics: the argument lists,
 * the process environment, and the path from a raw metrics answer to a pair of byte counters. Qt
 * Test runs a slot once for each row that the slot of the same name ending in _data adds, and
 * QFETCH hands the row's values over. An answer goes through decodeCoreMetrics first, and only a
 * decoded result reaches coreTrafficCounters, so a refusal at either stage ends as absent
 * counters. answerWithMembers builds the large input that the counter table and the timing test
 * share.
 */
#include <core/xray/core_adapter.h>
#include <core/xray/core_metrics.h>

#include <model/bounded_json.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

using namespace tavrin;

namespace {

// A metrics answer with the node's counters after `members` other members
// of "memstats", as the core lists its runtime figures.
QByteArray answerWithMembers(int members)
{
    // Joined by hand so that the counters come after the many members in the text; with 0 members
    // "memstats" is an empty object.
    QByteArray figures;
    // Base 36 keeps the names short and distinct: index 35 gives "z", index 36 gives "10". Only
    // the first member lacks the comma, which keeps the text valid JSON.
    for (int index = 0; index < members; ++index)
        figures += (index ? ",\"" : "\"") + QByteArray::number(index, 36) + "\":1";
    // Uplink and downlink differ, so a mix-up of the two would show in the counter test.
    return "{\"memstats\":{" + figures + "},\"stats\":{\"outbound\":{\"proxy\":{\"uplink\":4,\"downlink\":5}}}}";
}

} // namespace

class CoreAdapterTest : public QObject {
    Q_OBJECT

private slots:
    void arguments()
    {
        // Both invocations name stdin: as the source of the configuration, so no file path appears
        // among the arguments.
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
        // Rows give the executable's path and the directory the core must then be told to use.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("directory");
#ifdef Q_OS_WIN
        // The input has forward slashes and the expectation backslashes, so on Windows the row
        // also demands native separators.
        QTest::newRow("absolute") << "C:/Program Files/Tavrin/xray.exe" << QStringLiteral("C:\\Program Files\\Tavrin");
#else
        QTest::newRow("absolute") << "/opt/tavrin/xray.exe" << QStringLiteral("/opt/tavrin");
#endif
        // A relative path must come out absolute, resolved against the working directory of the
        // test, which is why the expectation is computed.
        QTest::newRow("relative") << "core/xray.exe"
                                  << QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("core")));
    }

    void environmentPointsTheCoreAtItsOwnDirectory()
    {
        QFETCH(QString, executable);
        QFETCH(QString, directory);
        // Starts empty instead of copying the test's own environment, so the full list of names
        // can be compared below on any machine.
        QProcessEnvironment client;
        client.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
        // Where names are case-sensitive, a removal by exact spelling would leave these two
        // entries, with their foreign directories, beside the new ones.
        client.insert(QStringLiteral("Xray_Location_Asset"), QStringLiteral("/elsewhere/1"));
        client.insert(QStringLiteral("XRAY.location.ASSET"), QStringLiteral("/elsewhere/2"));
        // Near misses that must survive: this name has one letter more than the asset variable,
        // the next is a prefix of it, so a loose match either way would lose one.
        client.insert(QStringLiteral("XRAY_LOCATION_ASSETS"), QStringLiteral("kept"));
        client.insert(QStringLiteral("XRAY_LOCATION"), QStringLiteral("kept"));

        const QProcessEnvironment core = coreEnvironment(client, executable);
        QStringList names = core.keys();
        names.sort();
        // The two asset names in their fixed spelling plus the three unrelated ones; a leftover
        // inherited spelling would make the lists differ.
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
        // The other sections hold 9 and 5, so reading the wrong one would show, and a zero must
        // count as a value, not as absence.
        QTest::newRow("zero, beside other members")
            << QByteArray(R"({"cmdline": ["xray"], "memstats": {}, "stats": {"inbound": {"local-http": {"uplink": 9,
                "downlink": 9}}, "outbound": {"direct": {"uplink": 5, "downlink": 5}, "proxy": {"downlink": 0,
                "uplink": 0, "extra": "x"}}}})")
            << qint64(0) << qint64(0);
        QTest::newRow("largest count") << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": 9223372036854775807,
                "downlink": 1}}}})") << qint64(9223372036854775807)
                                       << qint64(1);
        // One more than the row above, so it no longer fits qint64; the valid downlink does not
        // rescue the pair.
        QTest::newRow("beyond 63 bits") << QByteArray(
            R"({"stats": {"outbound": {"proxy": {"uplink": 9223372036854775808,
                "downlink": 1}}}})") << qint64(-1)
                                        << qint64(-1);
        QTest::newRow("negative") << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": -1, "downlink": 1}}}})")
                                  << qint64(-1) << qint64(-1);
        // 1.0 equals 1 in value, yet a count written as a real number is refused.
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
        QTest::newRow("thousands of other members") << answerWithMembers(7000) << qint64(4) << qint64(5);
        // The counters are valid and only the unrelated "x" is too deep: its arrays use up
        // json::maxJsonDepth and the enclosing object adds one level.
        QTest::newRow("nested past the depth limit")
            << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": 1, "downlink": 1}}}, "x": )")
                + QByteArray(json::maxJsonDepth, '[') + QByteArray(json::maxJsonDepth, ']') + "}"
            << qint64(-1) << qint64(-1);
        // Trailing spaces keep the JSON valid, so nothing but the size can cause the refusal.
        QTest::newRow("past the size limit")
            << QByteArray(R"({"stats": {"outbound": {"proxy": {"uplink": 1, "downlink": 1}}}})")
                + QByteArray(coreMetricsAnswerLimit, ' ')
            << qint64(-1) << qint64(-1);
        // The byte 0xff never occurs in UTF-8; in an unrelated member it still costs the whole
        // answer.
        QTest::newRow("not UTF-8") << QByteArray(
            "{\"x\": \"\xff\", \"stats\": {\"outbound\": {\"proxy\": {\"uplink\": 1, \"downlink\": 1}}}}")
                                   << qint64(-1) << qint64(-1);
    }

    // Every two seconds on the event loop: members must not cost time in
    // proportion to the members before them. An order-keeping object takes
    // seconds for these 7,000 even in a release build's worst case.
    void manyMembersDecodeQuickly()
    {
        const QByteArray answer = answerWithMembers(7000);
        // About 55 kB. An answer over the limit could be refused early, and the time would then
        // say nothing about decoding.
        QVERIFY(answer.size() <= coreMetricsAnswerLimit);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(decodeCoreMetrics(answer));
        QVERIFY2(timer.elapsed() < 250, qPrintable(QString::number(timer.elapsed())));
    }

    void trafficCounters()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, uplink);
        QFETCH(qint64, downlink);
        const auto decoded = decodeCoreMetrics(answer);
        // A failed decode and a failed lookup both end as nullopt, so a -1 row does not tell which
        // stage refused.
        const auto counters = decoded ? coreTrafficCounters(*decoded) : std::nullopt;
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
