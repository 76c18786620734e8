#include <run_task.h>

#include <model/bounded_json.h>
#include <model/built_in_catalog.h>
#include <storage/catalog_snapshot.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <nlohmann/json.hpp>

using namespace tavrin;
using namespace tavrin::test;

namespace {

const QString origin = QStringLiteral("https://controller.example.com:8443");
const QString device = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString token = QString(64, u'd');
// SHA-256 of ["https://controller.example.com:8443","0123456789abcdef0123456789abcdef","ddd…d"],
// worked out with the openssl command line; it has both URL-safe characters.
const QString scope = QStringLiteral("lu1UcUZqI_sDcIDpm9PEGnmM5CbUl-Y7rh-ourq58Go=");
const QString pendingReason = QStringLiteral("目录待同步，连接前需要获取最新授权");
const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

Session sessionFor(const QString &sessionToken, const QDateTime &expiresAt = now.addSecs(3600))
{
    return Session{sessionToken, QStringLiteral("alice"), expiresAt};
}

// A stored file with one item; `item` and `tail` are spliced in as JSON text.
QByteArray storedFile(const QString &item, const QString &savedAt = QStringLiteral("2026-01-01T11:00:00.000Z"))
{
    return QStringLiteral(R"({"version":1,"scope":"%1","saved_at":"%2","items":[%3]})")
        .arg(scope, savedAt, item)
        .toUtf8();
}

CatalogSnapshot oneNode(const QString &name)
{
    return CatalogSnapshot{{NodeEntry{.id = QStringLiteral("n"), .name = name}}, now};
}

} // namespace

class CatalogSnapshotTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    CatalogSnapshotStore m_store;

    QString storage() const { return m_root.filePath(QStringLiteral("Orvanta/UserClient")); }
    QString path() const { return storage() + QStringLiteral("/catalog-snapshot.json"); }

    QStringList temporaryDirectories() const
    {
        return QDir(storage()).entryList({QStringLiteral(".catalog-*")},
                                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    void writeFile(const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(storage()));
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    std::optional<CatalogSnapshot> readBack(const CatalogSnapshotStore &store)
    {
        return runTask(store.read(origin, device, sessionFor(token), now));
    }

private slots:
    void initTestCase()
    {
        // The race tests park one worker inside a save while a clear needs
        // another; a two-core machine gets only two by default.
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThreadPool::globalInstance()->maxThreadCount()));
        // Reads decode on the worker pool, whose threads get 1 MiB of stack
        // on Windows; give them no more here.
        QThreadPool::globalInstance()->setStackSize(1024 * 1024);
    }

    void init()
    {
        QDir(storage()).removeRecursively();
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    }

    void savedSnapshotReadsBackAsPendingEntries()
    {
        // A node as the controller sends it, connectable and measured: none of
        // that may survive the trip through the disk.
        const NodeEntry fetched = NodeEntry::fromJson(nlohmann::ordered_json::parse(R"({
            "id": "jp-1", "name": "日本-东京-1", "country": "JP", "continent": "asia",
            "region_key": "jp-tyo", "region_name": "东京", "tier": "premium", "reason": "ok",
            "authorization": "granted", "can_connect": true, "can_test_direct": true,
            "last_checked": "2026-01-01T11:00:00Z", "latency_ms": 42.5,
            "provider_capacity_bytes": 1000, "provider_remaining_bytes": 10, "provider_used_bytes": 990,
            "provider_usage_status": "ok", "provider_capacity_unit": "bytes",
            "recent_score_active_accounts": 3, "memory_usage_percent": 40.5,
            "server_month_traffic": {"received_bytes": 1, "sent_bytes": 2, "observed_at": "2026-01-01T11:00:00Z"}})"));
        const NodeEntry bare{.id = QStringLiteral("gullo-sgp"), .name = QStringLiteral("新加坡-新加坡-Gullo\u2019s")};
        const QDateTime fetchedAt(QDate(2026, 1, 1), QTime(19, 58, 30, 250), Qt::OffsetFromUTC, 8 * 3600);

        runTask(m_store.save(origin, device, sessionFor(token), CatalogSnapshot{{fetched, bare}, fetchedAt}));

        const QByteArray stored = readAll(path());
        QCOMPARE(
            stored,
            QStringLiteral(
                R"({"version":1,"scope":"%1","saved_at":"2026-01-01T11:58:30.250Z","items":[)"
                R"({"id":"jp-1","name":"日本-东京-1","country":"JP","continent":"asia","region_key":"jp-tyo","region_name":"东京","tier":"premium"},)"
                R"({"id":"gullo-sgp","name":"新加坡-新加坡-Gullo’s","country":"","continent":"","region_key":"","region_name":"","tier":""}]})")
                .arg(scope)
                .toUtf8());
        QVERIFY(!stored.contains(token.toLatin1()));
        QVERIFY(!stored.contains(token.left(16).toLatin1()));
        QCOMPARE(CatalogSnapshotStore::scopeOf(origin, device, token), scope);
        QCOMPARE(scope.size(), 44);
        QVERIFY(scope.endsWith(u'='));
        QVERIFY(temporaryDirectories().isEmpty());

        const auto read = readBack(m_store);
        QVERIFY(read);
        const QList<NodeEntry> expected{
            NodeEntry{.id = QStringLiteral("jp-1"),
                      .name = QStringLiteral("日本-东京-1"),
                      .country = QStringLiteral("JP"),
                      .continent = QStringLiteral("asia"),
                      .regionKey = QStringLiteral("jp-tyo"),
                      .regionName = QStringLiteral("东京"),
                      .tier = QStringLiteral("premium"),
                      .reason = pendingReason},
            NodeEntry{.id = bare.id, .name = bare.name, .reason = pendingReason},
        };
        QVERIFY(read->nodes == expected);
        QCOMPARE(read->savedAt, fetchedAt);
        QCOMPARE(read->savedAt.timeSpec(), Qt::UTC);
    }

    void snapshotOfAnotherBindingReadsNone_data()
    {
        QTest::addColumn<QString>("readOrigin");
        QTest::addColumn<QString>("readDevice");
        QTest::addColumn<QString>("readToken");
        QTest::addColumn<qint64>("expiresInMs");
        QTest::addColumn<bool>("found");
        QTest::newRow("same binding") << origin << device << token << qint64(1) << true;
        QTest::newRow("new login") << origin << device << QString(64, u'e') << qint64(3600'000) << false;
        QTest::newRow("another controller")
            << QStringLiteral("https://controller.example.com:9443") << device << token << qint64(3600'000) << false;
        QTest::newRow("another device") << origin << QString(32, u'f') << token << qint64(3600'000) << false;
        QTest::newRow("session expires now") << origin << device << token << qint64(0) << false;
    }

    void snapshotOfAnotherBindingReadsNone()
    {
        QFETCH(QString, readOrigin);
        QFETCH(QString, readDevice);
        QFETCH(QString, readToken);
        QFETCH(qint64, expiresInMs);
        QFETCH(bool, found);
        runTask(m_store.save(origin, device, sessionFor(token), oneNode(QStringLiteral("one"))));
        const QByteArray stored = readAll(path());

        const auto read =
            runTask(m_store.read(readOrigin, readDevice, sessionFor(readToken, now.addMSecs(expiresInMs)), now));
        QCOMPARE(read.has_value(), found);
        QCOMPARE(readAll(path()), stored); // a foreign snapshot is ignored, not deleted
    }

    void storedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("tier");
        const QString item = QStringLiteral(R"({"id":"n","name":"one","tier":"t"})");
        QTest::newRow("item without tier") << storedFile(QStringLiteral(R"({"id":"n","name":"one"})")) << true << "";
        QTest::newRow("item with null members")
            << storedFile(QStringLiteral(R"({"id":"n","name":"one","country":null,"tier":null})")) << true << "";
        QTest::newRow("saved_at with offset")
            << storedFile(item, QStringLiteral("2026-01-01T19:00:00+08:00")) << true << "t";
        QTest::newRow("item without name") << storedFile(QStringLiteral(R"({"id":"n"})")) << false << "";
        QTest::newRow("empty id") << storedFile(QStringLiteral(R"({"id":"","name":"one"})")) << false << "";
        QTest::newRow("tier not text") << storedFile(QStringLiteral(R"({"id":"n","name":"one","tier":1})")) << false
                                       << "";
        QTest::newRow("item not an object") << storedFile(QStringLiteral(R"("n")")) << false << "";
        QTest::newRow("saved_at without zone")
            << storedFile(item, QStringLiteral("2026-01-01T11:00:00")) << false << "";
        QTest::newRow("saved_at not a time") << storedFile(item, QStringLiteral("yesterday Z")) << false << "";
        QTest::newRow("version 2") << storedFile(item).replace(R"("version":1)", R"("version":2)") << false << "";
        QTest::newRow("version as text") << storedFile(item).replace(R"("version":1)", R"("version":"1")") << false
                                         << "";
        QTest::newRow("no scope") << storedFile(item).replace(R"("scope")", R"("scape")") << false << "";
        QTest::newRow("items not a list")
            << storedFile(item).replace(R"("items":[)", R"("items":{"a":[)") + '}' << false << "";
        QTest::newRow("not an object") << QByteArray("[1]") << false << "";
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,") << false << "";
        QTest::newRow("invalid UTF-8") << storedFile(QStringLiteral(R"({"id":"n","name":"@"})")).replace('@', "\xff")
                                       << false << "";
        // A leading member nested deeper than any snapshot ever is: 100,000
        // levels still fit the size limit, and used to overflow the worker's
        // stack while being parsed.
        const auto withLeadingMember = [&item](int levels) {
            return "{\"pad\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + ',' + storedFile(item).mid(1);
        };
        QTest::newRow("member nested to the limit") << withLeadingMember(json::maxJsonDepth - 1) << true << "t";
        QTest::newRow("member nested past the limit") << withLeadingMember(json::maxJsonDepth) << false << "";
        QTest::newRow("member nested 100,000 levels") << withLeadingMember(100000) << false << "";
        QByteArray padded = storedFile(item);
        padded += QByteArray(262144 - padded.size(), ' ');
        QTest::newRow("262,144 bytes") << padded << true << "t";
        QTest::newRow("262,145 bytes") << padded + ' ' << false << "";
    }

    void storedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, found);
        QFETCH(QString, tier);
        writeFile(file);
        const auto read = readBack(m_store);
        QCOMPARE(read.has_value(), found);
        if (found) {
            QCOMPARE(read->nodes.size(), 1);
            QCOMPARE(read->nodes[0].id, QStringLiteral("n"));
            QCOMPARE(read->nodes[0].tier, tier);
            QCOMPARE(read->nodes[0].country, QString());
            QCOMPARE(read->savedAt, QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC));
        }
        QVERIFY(QFile::exists(path())); // reading never deletes
    }

    void encodingOverTheLimitIsNotWritten_data()
    {
        QTest::addColumn<int>("encodedSize");
        QTest::addColumn<bool>("written");
        QTest::newRow("262,144 bytes") << 262144 << true;
        QTest::newRow("262,145 bytes") << 262145 << false;
    }

    void encodingOverTheLimitIsNotWritten()
    {
        QFETCH(int, encodedSize);
        QFETCH(bool, written);
        runTask(m_store.save(origin, device, sessionFor(token), oneNode(QStringLiteral("previous"))));
        const QByteArray previous = readAll(path());

        const auto encodingWithName = [](const QString &name) {
            return QStringLiteral(
                       R"({"version":1,"scope":"%1","saved_at":"2026-01-01T12:00:00.000Z","items":[)"
                       R"({"id":"n","name":"%2","country":"","continent":"","region_key":"","region_name":"","tier":""}]})")
                .arg(scope, name)
                .toUtf8();
        };
        const QString name(encodedSize - int(encodingWithName(QString()).size()), u'x');
        const QByteArray expected = encodingWithName(name);
        QCOMPARE(expected.size(), encodedSize);

        runTask(m_store.save(origin, device, sessionFor(token), oneNode(name)));
        QCOMPARE(readAll(path()), written ? expected : previous);
        QVERIFY(temporaryDirectories().isEmpty());
    }

    void cancelledSaveLeavesNoTrace()
    {
        auto save = m_store.save(origin, device, sessionFor(token), oneNode(QStringLiteral("one")));
        m_store.cancelPendingWrites();
        runTask(std::move(save));
        QVERIFY(!QFile::exists(path()));
        QVERIFY(temporaryDirectories().isEmpty());

        // Cancelling is about the writes already started, not the next one.
        runTask(m_store.save(origin, device, sessionFor(token), oneNode(QStringLiteral("two"))));
        const auto read = readBack(m_store);
        QVERIFY(read);
        QCOMPARE(read->nodes.value(0).name, QStringLiteral("two"));
    }

    void signOutDuringTheWriteLeavesNoTrace_data()
    {
        QTest::addColumn<CatalogSnapshotStore::WriteStep>("step");
        QTest::newRow("temporary file written") << CatalogSnapshotStore::WriteStep::temporaryFileWritten;
        QTest::newRow("rename already decided") << CatalogSnapshotStore::WriteStep::renameDecided;
    }

    void signOutDuringTheWriteLeavesNoTrace()
    {
        QFETCH(CatalogSnapshotStore::WriteStep, step);
        auto reached = std::make_shared<QSemaphore>();
        auto proceed = std::make_shared<QSemaphore>();
        const CatalogSnapshotStore store([=](CatalogSnapshotStore::WriteStep at) {
            if (at != step)
                return;
            reached->release();
            proceed->acquire();
        });
        // A failed check must not leave a worker parked for good.
        const auto unblock = qScopeGuard([proceed] { proceed->release(); });
        runTask(m_store.save(origin, device, sessionFor(token), oneNode(QStringLiteral("previous"))));

        auto save = store.save(origin, device, sessionFor(token), oneNode(QStringLiteral("next")));
        QVERIFY(spinUntil([&] { return reached->tryAcquire(); }));
        const QStringList inFlight = temporaryDirectories();
        QCOMPARE(inFlight.size(), 1);
        QVERIFY(QFile::exists(QDir(storage()).filePath(inFlight[0] + QStringLiteral("/snapshot"))));

        const Completion<void> cleared = startTask(store.clear());
        // Before the rename is decided nothing holds the file: the deletion
        // runs all the way while the write is parked. After it, the deletion
        // waits for the rename.
        if (step == CatalogSnapshotStore::WriteStep::temporaryFileWritten)
            QVERIFY(spinUntil([&] { return cleared.isSettled(); }));
        proceed->release();
        runTask(std::move(save));
        runTask(cleared.wait());
        QVERIFY(!QFile::exists(path()));
        QVERIFY(temporaryDirectories().isEmpty());
    }

    void clearDeletesTheSnapshot()
    {
        runTask(m_store.save(origin, device, sessionFor(token), oneNode(QStringLiteral("one"))));
        QVERIFY(QFile::exists(path()));
        runTask(m_store.clear());
        QVERIFY(!QFile::exists(path()));
        QVERIFY(!readBack(m_store));
        runTask(m_store.clear()); // nothing to delete is fine
    }

    void builtInCatalogEntry_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("continent");
        int position = 0;
        const auto row = [&position](const char16_t *id, const char16_t *name, const char16_t *country,
                                     const char16_t *continent) {
            QTest::newRow(qPrintable(QString::fromUtf16(id)))
                << position++ << QString::fromUtf16(id) << QString::fromUtf16(name) << QString::fromUtf16(country)
                << QString::fromUtf16(continent);
        };
        row(u"hk-bytevirt", u"中国-香港-ByteVirt", u"HK", u"asia");
        row(u"hk-karvl", u"中国-香港-Karvl", u"HK", u"asia");
        row(u"jp", u"日本-东京-KhanWebHost", u"JP", u"asia");
        row(u"jp-natvps", u"日本-NatVPS", u"JP", u"asia");
        row(u"jp-karvl", u"日本-东京-Karvl", u"JP", u"asia");
        row(u"sg", u"新加坡-新加坡-KhanWebHost", u"SG", u"asia");
        row(u"gullo-sgp", u"新加坡-新加坡-Gullo\u2019s", u"SG", u"asia");
        row(u"sg-natvps", u"新加坡-新加坡-NatVPS", u"SG", u"asia");
        row(u"sg-vps-taxi", u"新加坡-新加坡-VPS Taxi", u"SG", u"asia");
        row(u"narwhal-tw2", u"中国-台湾-独角鲸云", u"TW", u"asia");
        row(u"narwhal-ae1", u"阿联酋-迪拜-独角鲸云", u"AE", u"asia");
        row(u"narwhal-ph3", u"菲律宾-马尼拉-独角鲸云", u"PH", u"asia");
        row(u"de", u"德国-法兰克福-KhanWebHost", u"DE", u"europe");
        row(u"gullo-de", u"德国-德国-Gullo\u2019s", u"DE", u"europe");
        row(u"nl", u"荷兰-阿姆斯特丹-KhanWebHost", u"NL", u"europe");
        row(u"gullo-nl", u"荷兰-阿姆斯特丹-Gullo\u2019s", u"NL", u"europe");
        row(u"gullo-fr", u"法国-法国-Gullo\u2019s", u"FR", u"europe");
        row(u"se", u"瑞典-斯德哥尔摩-KhanWebHost", u"SE", u"europe");
        row(u"tr", u"土耳其-伊斯坦布尔-KhanWebHost", u"TR", u"europe");
        row(u"narwhal-tr3", u"土耳其-布尔萨-独角鲸云", u"TR", u"europe");
        row(u"gullo-bg", u"保加利亚-索非亚-Gullo\u2019s", u"BG", u"europe");
        row(u"uk", u"英国-雷迪奇-KhanWebHost", u"GB", u"europe");
        row(u"gullo-fin", u"芬兰-赫尔辛基-Gullo\u2019s", u"FI", u"europe");
        row(u"narwhal-gr1", u"希腊-雅典-独角鲸云", u"GR", u"europe");
        row(u"gullo-pl", u"波兰-华沙-Gullo\u2019s", u"PL", u"europe");
        row(u"us-la-karvl", u"美国-洛杉矶-Karvl", u"US", u"americas");
        row(u"us-tx", u"美国-休斯敦-KhanWebHost", u"US", u"americas");
        row(u"gullo-ca", u"加拿大-蒙特利尔-Gullo\u2019s", u"CA", u"americas");
        row(u"gullo-ny", u"美国-布法罗-Gullo\u2019s", u"US", u"americas");
        row(u"gullo-chi", u"美国-芝加哥-Gullo\u2019s", u"US", u"americas");
        row(u"za", u"南非-约翰内斯堡-KhanWebHost", u"ZA", u"africa");
    }

    void builtInCatalogEntry()
    {
        QFETCH(int, position);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, country);
        QFETCH(QString, continent);
        const QList<NodeEntry> &catalog = builtInCatalog();
        QCOMPARE(catalog.size(), 31);
        // Everything beyond the description stays empty, false or none: the
        // built-in list never carries anything to connect with.
        const NodeEntry expected{.id = id,
                                 .name = name,
                                 .country = country,
                                 .continent = continent,
                                 .reason = QStringLiteral("内置目录，连接需要在线获取账号授权")};
        QCOMPARE(catalog.at(position).id, id);
        QCOMPARE(catalog.at(position).name, name);
        QVERIFY(catalog.at(position) == expected);
    }

    void builtInCatalogIsBuiltOnce() { QCOMPARE(&builtInCatalog(), &builtInCatalog()); }
};

QTEST_GUILESS_MAIN(CatalogSnapshotTest)
#include "test_catalog_snapshot.moc"
