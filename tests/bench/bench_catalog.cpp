// The catalog path a user waits on after every fetch: decoding the answer and
// keeping its snapshot, how long a whole fetch holds the UI thread, and what
// the catalog page costs when a catalog arrives and on every notification of
// a connected client (one a second). Run in
// an optimised build (see README.md):
//   cmake --preset bench && cmake --build --preset bench && build/bench/tests/bench/bench_catalog
#include <measurement_client.h>
#include <run_task.h>
#include <test_ca.h>
#include <test_https_server.h>

#include <api/controller_api.h>
#include <app_state/session/node_list_model.h>
#include <model/bounded_json.h>
#include <model/catalog.h>
#include <storage/catalog_snapshot.h>
#include <support/http_client.h>
#include <ui/catalog/catalog_page.h>
#include <ui/theme/theme_palette.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

using namespace tavrin;

namespace {

constexpr size_t bodyBytes = 2 * 1024 * 1024;

// A node as the controller sends it, every member present, values varied
// enough that nothing is shared or trivially short.
Json realisticNode(int index)
{
    struct Place {
        const char *prefix, *name, *country, *continent, *regionKey, *regionName;
    };
    static const Place places[] = {
        {"gullo-sgp", "新加坡-新加坡-Gullo’s", "SG", "asia", "sg-sin", "新加坡"},
        {"narwhal-tw", "中国-台湾-独角鲸云", "TW", "asia", "tw-tpe", "台北"},
        {"de", "德国-法兰克福-KhanWebHost", "DE", "europe", "de-fra", "法兰克福"},
        {"us-la-karvl", "美国-洛杉矶-Karvl", "US", "americas", "us-lax", "洛杉矶"},
        {"za", "南非-约翰内斯堡-KhanWebHost", "ZA", "africa", "za-jnb", "约翰内斯堡"},
    };
    const Place &place = places[index % std::size(places)];
    const std::string number = std::to_string(index);
    const std::string minute = std::to_string(10 + index % 50);
    const std::string stamp = "2026-01-01T08:" + minute + ":00.250+08:00";
    const bool usable = index % 7 != 0;
    return Json{
        {"id", std::string(place.prefix) + "-" + number},
        {"name", std::string(place.name) + " " + number},
        {"country", place.country},
        {"continent", place.continent},
        {"region_key", place.regionKey},
        {"region_name", place.regionName},
        {"tier", index % 3 == 0 ? "premium" : "standard"},
        {"availability", usable ? "available" : "unavailable"},
        {"reason", usable ? "" : "节点维护中，请稍后再试"},
        {"authorization", index % 11 == 0 ? "denied" : "granted"},
        {"can_connect", usable},
        {"can_test_direct", usable},
        {"last_checked", stamp},
        {"latency_ms", 20.5 + index % 300},
        {"provider_capacity_bytes", 1099511627776LL},
        {"provider_remaining_bytes", 1099511627776LL - 1048576LL * index},
        {"provider_reset_at", "2026-02-01T00:00:00+08:00"},
        {"provider_observed_at", stamp},
        {"provider_used_bytes", 1048576LL * index},
        {"provider_usage_status", "ok"},
        {"provider_capacity_unit", "bytes"},
        {"xray_observed_lifetime_bytes", 987654321LL + index},
        {"xray_usage_observed_at", stamp},
        {"xray_usage_status", "ok"},
        {"recent_active_window_seconds", 900},
        {"recent_active_accounts", index % 40},
        {"recent_active_accounts_observed_at", stamp},
        {"recent_score_active_accounts", index % 25},
        {"recent_score_active_accounts_observed_at", stamp},
        {"memory_usage_percent", 35.25 + index % 50},
        {"memory_usage_observed_at", stamp},
        {"server_traffic", {{"received_bytes", 123456789LL * (index % 9 + 1)}, {"sent_bytes", 98765432LL}}},
        {"server_month_traffic",
         {{"received_bytes", 55555555LL + index},
          {"sent_bytes", 44444444LL + index},
          {"observed_at", stamp},
          {"stale", index % 13 == 0}}},
    };
}

// The largest body of whole nodes that stays within `limit` bytes.
QByteArray catalogBody(size_t limit, int *nodeCount)
{
    Json items = Json::array();
    size_t size = std::string(R"({"items":[]})").size();
    for (int index = 0;; ++index) {
        Json node = realisticNode(index);
        const size_t nodeSize = node.dump().size() + (items.empty() ? 0 : 1);
        if (size + nodeSize > limit)
            break;
        size += nodeSize;
        items.push_back(std::move(node));
    }
    *nodeCount = int(items.size());
    return QByteArray::fromStdString(Json{{"items", std::move(items)}}.dump());
}

// `count` nodes with only what the catalog page reads to list them, short
// enough that 30,000 of them stay within the controller's answer limit; the
// names cycle through the providers and continents.
Json compactCatalog(int count)
{
    static const char *const places[][2] = {
        {"日本-Karvl", "JP"},    {"德国-KhanWebHost", "DE"}, {"美国-ByteVirt", "US"}, {"南非-Karvl", "ZA"},
        {"澳洲-ByteVirt", "AU"}, {"新加坡-Gullo’s", "SG"},   {"英国-NatVPS", "GB"},   {"巴西-其他", "BR"},
    };
    Json items = Json::array();
    for (int index = 0; index < count; ++index) {
        const auto &place = places[index % std::size(places)];
        items.push_back({{"id", "n" + std::to_string(index)}, {"name", place[0]}, {"country", place[1]}});
    }
    return Json{{"items", std::move(items)}};
}

Json parsedBody(const QByteArray &body)
{
    return *json::parseBoundedObject(body);
}

std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The longest the UI thread was held in one pass of its event loop while the
// task `start` makes ran, the call that starts it included: a task begins as
// soon as it is called, and that first stretch is part of the pass. A
// zero-interval timer fires once per pass; the thread's own CPU time between
// two firings is what that pass cost, unaffected by other processes taking
// the CPU away.
template<typename Start>
std::chrono::nanoseconds longestPass(Start start)
{
    std::chrono::nanoseconds last = threadCpuTime();
    std::chrono::nanoseconds longest{0};
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = threadCpuTime();
        longest = std::max(longest, now - last);
        last = now;
    });
    probe.start();
    test::runTask(start());
    return std::max(longest, threadCpuTime() - last);
}

// The controller on a thread of its own, so that serving 2 MiB over TLS is
// not counted against the client's UI thread.
class ControllerThread {
public:
    explicit ControllerThread(QByteArray body)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this, body] {
                m_server = std::make_unique<test::TestHttpsServer>();
                m_server->setHandler(
                    [body](const test::RecordedRequest &) { return test::ScriptedResponse::json(200, body); });
                m_origin = m_server->origin();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ControllerThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QString origin() const { return m_origin; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<test::TestHttpsServer> m_server;
    QString m_origin;
};

} // namespace

class CatalogBenchmark : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QByteArray m_body;
    int m_nodeCount = 0;
    bool m_reported = false;

private slots:
    void initTestCase()
    {
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
        m_body = catalogBody(bodyBytes, &m_nodeCount);
        qInfo("catalog body: %lld bytes, %d nodes", qint64(m_body.size()), m_nodeCount);
    }

    // The JSON parser alone, to tell its share from the node readers'.
    void parseCatalogBody()
    {
        QBENCHMARK
        {
            QVERIFY(json::parseBoundedObject(m_body).has_value());
        }
    }

    void decodeCatalogBody()
    {
        QList<NodeEntry> nodes;
        QBENCHMARK
        {
            nodes = catalogFromJson(parsedBody(m_body));
        }
        QCOMPARE(nodes.size(), m_nodeCount);
    }

    // A whole fetch of the 2 MiB catalog through the controller client over
    // loopback TLS: the longest single hold of the UI thread, per fetch.
    void fetchCatalogHoldsTheUiThread()
    {
        test::trustTestCertificateAuthority();
        // As the client does once its first frame is up.
        HttpClient::warmUp().waitForFinished();
        const ControllerThread controller(m_body);
        const auto api = ControllerApi::create(systemClock(), controller.origin(), {});
        api->restoreSession(
            Session{QString(64, u'a'), QStringLiteral("alice"), QDateTime::currentDateTimeUtc().addDays(1)});
        constexpr int fetches = 15;
        QList<double> holds;
        for (int fetch = 0; fetch < fetches; ++fetch)
            holds << std::chrono::duration<double, std::milli>(longestPass([&api] { return api->catalog(); })).count();
        // The first fetch is the process's first TLS transfer.
        qInfo("longest UI thread hold of the first fetch: %.1f ms", holds.first());
        std::sort(holds.begin(), holds.end());
        qInfo("longest UI thread hold per fetch over %d fetches: median %.1f ms, fastest %.1f ms, slowest %.1f ms",
              fetches, holds[fetches / 2], holds.first(), holds.last());
        api->close();
    }

    // A refresh where nodes left and new ones took their places: the list
    // model's whole update (there and back), at an ordinary and a large
    // catalog, for every other node and for sixteen places at the most the
    // model still changes block by block.
    void showScatteredChanges_data()
    {
        QTest::addColumn<int>("nodeCount");
        QTest::addColumn<int>("apart");
        QTest::newRow("3000 nodes, every other") << 3000 << 2;
        QTest::newRow("30000 nodes, every other") << 30000 << 2;
        QTest::newRow("3000 nodes, 16 places") << 3000 << 3000 / 16;
        QTest::newRow("30000 nodes, 16 places") << 30000 << 30000 / 16;
    }

    void showScatteredChanges()
    {
        QFETCH(int, nodeCount);
        QFETCH(int, apart);
        const auto listed = [&](int shift) {
            QList<NodeEntry> nodes;
            for (int index = 0; index < nodeCount; ++index) {
                NodeEntry node;
                node.id = QString::number(index % apart == apart - 1 ? index + shift : index);
                node.name = node.id;
                nodes.append(node);
            }
            return nodes;
        };
        const QList<NodeEntry> before = listed(0);
        const QList<NodeEntry> after = listed(nodeCount);
        NodeListModel model;
        QBENCHMARK
        {
            model.show(before, {});
            model.show(after, {});
        }
        QCOMPARE(model.rowCount(), nodeCount);
    }

    void catalogPage_data()
    {
        QTest::addColumn<int>("nodeCount");
        QTest::newRow("3000 nodes") << 3000;
        QTest::newRow("30000 nodes") << 30000;
    }

    // The page shown once a catalog arrived (its first build), and a
    // notification that changed nothing the page shows, as every second of a
    // connection brings one.
    void catalogPage()
    {
        QFETCH(int, nodeCount);
        test::trustTestCertificateAuthority();
        test::MeasurementClient client(QList<test::ScriptedController::CatalogNode>{});
        client.controller.catalog = compactCatalog(nodeCount);
        test::runTask(client.state().refresh());
        QCOMPARE(client.state().catalog().nodes().size(), nodeCount);

        QElapsedTimer timer;
        timer.start();
        CatalogPage page;
        page.setWidth(1280);
        page.setState(&client.state());
        const double firstMs = double(timer.nsecsElapsed()) / 1e6;
        QVERIFY(page.rows()->rowCount() > 0);

        constexpr int notifications = 20;
        timer.restart();
        for (int i = 0; i < notifications; ++i)
            emit client.state().changed();
        const double notifiedMs = double(timer.nsecsElapsed()) / 1e6 / notifications;
        qInfo("catalog page, %d nodes: first build %.2f ms, a notification that changes nothing %.3f ms", nodeCount,
              firstMs, notifiedMs);
    }

    void saveSnapshot_data()
    {
        QTest::addColumn<int>("nodeCount");
        QTest::addColumn<bool>("written");
        // The snapshot of a full 2 MiB catalog is larger than the store keeps,
        // so that save encodes and stops; half of it goes all the way to disk.
        QTest::newRow("2 MiB catalog") << m_nodeCount << false;
        QTest::newRow("half of it") << m_nodeCount / 2 << true;
    }

    void saveSnapshot()
    {
        QFETCH(int, nodeCount);
        QFETCH(bool, written);
        const QList<NodeEntry> nodes = catalogFromJson(parsedBody(m_body)).first(nodeCount);
        const CatalogSnapshotStore store;
        const Session session{QString(64, u'a'), QStringLiteral("alice"), QDateTime::currentDateTimeUtc().addDays(1)};
        const QString origin = QStringLiteral("https://controller.example.com");
        const QString device = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString path = m_root.filePath(QStringLiteral("Orvanta/UserClient/catalog-snapshot.json"));
        QFile::remove(path);
        QBENCHMARK
        {
            test::runTask(store.save(origin, device, session, CatalogSnapshot{nodes, QDateTime::currentDateTimeUtc()}));
        }
        QCOMPARE(QFile::exists(path), written);
        if (written && !m_reported) {
            m_reported = true; // the benchmark loop runs this function more than once
            qInfo("snapshot of %d nodes: %lld bytes", nodeCount, qint64(QFileInfo(path).size()));
            const auto read = test::runTask(store.read(origin, device, session, QDateTime::currentDateTimeUtc()));
            QVERIFY(read && read->nodes.size() == nodeCount);
        }
    }
};

QTEST_GUILESS_MAIN(CatalogBenchmark)
#include "bench_catalog.moc"
