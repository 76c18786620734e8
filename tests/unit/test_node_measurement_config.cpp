#include <golden_file.h>
#include <test_signer.h>

#include <core/measurements/node_measurement_config.h>
#include <model/proxy_profile.h>

#include <QTest>

using namespace tavrin;
using Json = nlohmann::ordered_json;

namespace {

const QDateTime pinnedNow(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

ProxyProfile profile()
{
    const Json object =
        test::grantObject(QStringLiteral("jp-tokyo-1"), QStringLiteral("device-7c1e"), pinnedNow.addSecs(3600));
    return ProxyProfile::fromJson(object, QStringLiteral("jp-tokyo-1"), QStringLiteral("device-7c1e"), pinnedNow);
}

QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

} // namespace

class NodeMeasurementConfigTest : public QObject {
    Q_OBJECT

private slots:
    void aTestInstanceLetsOnlyTheProbeHostsThrough_data()
    {
        QTest::addColumn<bool>("includeDownload");
        QTest::addColumn<QString>("file");
        QTest::newRow("without download") << false << QStringLiteral("node-measurement.json");
        QTest::newRow("with download") << true << QStringLiteral("node-measurement-download.json");
    }

    // The whole document as the instance reads it, members in order; routing
    // takes its place before the outbounds. TAVRIN_REGENERATE_GOLDEN=1
    // rewrites the expected files; read each before keeping it.
    void aTestInstanceLetsOnlyTheProbeHostsThrough()
    {
        QFETCH(bool, includeDownload);
        QFETCH(QString, file);
        const Json config = nodeMeasurementConfig(profile(), 18085, QStringLiteral("以太网"), includeDownload);
        QCOMPARE(keysOf(config), (QStringList{"log", "inbounds", "routing", "outbounds"}));
        const Json &rules = config["routing"]["rules"];
        QCOMPARE(keysOf(rules[0]), (QStringList{"domain", "network", "port", "outboundTag"}));
        QCOMPARE(rules[0]["domain"].size(), includeDownload ? 3u : 2u);

        const QByteArray actual = QByteArray::fromStdString(config.dump(2)) + '\n';
        const QString difference =
            test::goldenDifference(QStringLiteral(TAVRIN_NODE_MEASUREMENT_GOLDEN_DIR "/") + file, actual);
        QVERIFY2(difference.isEmpty(), qPrintable(file + QStringLiteral(", ") + difference));
    }
};

QTEST_GUILESS_MAIN(NodeMeasurementConfigTest)
#include "test_node_measurement_config.moc"
