/*
 * Runs the remembered-session store against a real file in a temporary directory, with a fake
 * protection and a hand-set clock in place of the real ones. A session goes through save, the file
 * and read; other tests put masked or raw bytes on disk themselves and then read. Reading is also
 * the clean-up step: an unusable record gives no session and its file is gone afterwards. init()
 * must run before each test, because the tests share the one path and the one fake.
 */
#include <fake_session_protection.h>
#include <run_task.h>

#include <manual_clock.h>
#include <model/bounded_json.h>
#include <storage/remembered_session.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace tavrin;
using namespace tavrin::test;
using Json = nlohmann::ordered_json;

namespace {

// Records and reads share these values, so a data row that replaces one member differs from a good
// record in that member alone.
const QString origin = QStringLiteral("https://controller.example.com:8443");
const QString device = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString token = QString(64, u'c');

} // namespace

class RememberedSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // The store works on the clock and the protection, so both are declared before it and outlive
    // it.
    ManualClock m_clock;
    FakeSessionProtection m_protection;
    RememberedSessionStore m_store{m_protection, m_clock};

    QString path() const { return m_root.filePath(QStringLiteral("Orvanta/UserClient/remembered-session")); }

    Json validRecord() const
    {
        return Json{{"version", 1},
                    {"origin", origin.toStdString()},
                    {"device_id", device.toStdString()},
                    {"token", token.toStdString()},
                    {"username", "Alice"},
                    {"expires_at", m_clock.now().addSecs(3600).toString(Qt::ISODateWithMs).toStdString()}};
    }

    // Bypasses save(), so a test can plant content the store would not write. A failed QVERIFY
    // here leaves this helper only; the calling test goes on.
    void writeRaw(const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    // The variable steers the store into the temporary directory, where path() looks. The fake
    // keeps its state between tests, so refusal and call count are reset too.
    void init()
    {
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
        QFile::remove(path());
        m_protection.refuse = false;
        m_protection.unprotectCalls = 0;
    }

    void savedSessionReadsBack()
    {
        const Session session{token, QStringLiteral("Alice"), m_clock.now().addSecs(3600)};
        runTask(m_store.save(origin, device, session));
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains(token.toLatin1()));
        QVERIFY(!stored.contains("Alice"));
        // The first four bytes are the fake's "FAKE" marker. Masking twice restores the text, so
        // mask() also serves to unmask.
        const Json plain = Json::parse(FakeSessionProtection::mask(stored.mid(4)).toStdString());
        // Comparing the dumped text, with ordered members, pins their order as well as their
        // values. The clock stands at 12:00 UTC, so 3600 seconds later is 13:00.
        QCOMPARE(QByteArray::fromStdString(plain.dump()),
                 QByteArray::fromStdString(Json{{"version", 1},
                                                {"origin", origin.toStdString()},
                                                {"device_id", device.toStdString()},
                                                {"token", token.toStdString()},
                                                {"username", "Alice"},
                                                {"expires_at", "2026-01-01T13:00:00.000Z"}}
                                               .dump()));

        const auto read = runTask(m_store.read(origin, device));
        QVERIFY(read);
        QCOMPARE(read->token, token);
        QCOMPARE(read->username, QStringLiteral("Alice"));
        QCOMPARE(read->expiresAt, session.expiresAt);
    }

    void unusableRecordsAreDeleted_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value"); // JSON text replacing the member
        QTest::addColumn<bool>("kept");
        QTest::newRow("another origin") << "origin"
                                        << R"("https://other.example.com:8443")" << false;
        QTest::newRow("another device") << "device_id"
                                        << R"("ffffffffffffffffffffffffffffffff")" << false;
        QTest::newRow("version 2") << "version"
                                   << "2" << false;
        QTest::newRow("version as text") << "version"
                                         << R"("1")" << false;
        QTest::newRow("upper-case token") << "token" << ('"' + QString(63, u'c') + "C\"") << false;
        QTest::newRow("short token") << "token"
                                     << R"("cccc")" << false;
        // These two rows lie one second either side of the clock's 12:00:00. The row without a
        // zone is refused for its form, as the machine's local zone would otherwise decide the
        // moment.
        QTest::newRow("expired a second ago") << "expires_at"
                                              << R"("2026-01-01T11:59:59.000Z")" << false;
        QTest::newRow("expires in a second") << "expires_at"
                                             << R"("2026-01-01T12:00:01.000Z")" << true;
        QTest::newRow("no zone") << "expires_at"
                                 << R"("2026-01-01T13:00:00")" << false;
        // The record object is itself one level, so maxJsonDepth - 1 arrays inside it reach the
        // limit exactly.
        const auto nested = [](int levels) { return QString(levels, u'[') + QString(levels, u']'); };
        QTest::newRow("extra member nested to the limit") << "pad" << nested(json::maxJsonDepth - 1) << true;
        QTest::newRow("extra member nested past the limit") << "pad" << nested(json::maxJsonDepth) << false;
    }

    void unusableRecordsAreDeleted()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(bool, kept);
        Json record = validRecord();
        // Replaces an existing member, or appends it when the record has none, as with "pad".
        record[member.toStdString()] = Json::parse(value.toStdString());
        writeRaw("FAKE" + FakeSessionProtection::mask(QByteArray::fromStdString(record.dump())));
        const auto read = runTask(m_store.read(origin, device));
        QCOMPARE(read.has_value(), kept);
        // The file must survive exactly when a session was returned.
        QCOMPARE(QFile::exists(path()), kept);
    }

    void oversizedFileIsDeletedWithoutAskingTheHost()
    {
        // One byte more than 8 KiB. The zero call count shows that size is checked before the
        // protection is asked.
        writeRaw(QByteArray(8193, 'x'));
        QVERIFY(!runTask(m_store.read(origin, device)));
        QCOMPARE(m_protection.unprotectCalls, 0);
        QVERIFY(!QFile::exists(path()));
    }

    void recordTheHostCannotUnprotectIsDeleted()
    {
        writeRaw("FAKE" + FakeSessionProtection::mask(QByteArray::fromStdString(validRecord().dump())));
        // The record on disk is valid, so the refusal alone can cause the deletion.
        m_protection.refuse = true;
        QVERIFY(!runTask(m_store.read(origin, device)));
        QVERIFY(!QFile::exists(path()));
    }

    void missingFileIsNoSession()
    {
        QVERIFY(!runTask(m_store.read(origin, device)));
        runTask(m_store.clear()); // clearing nothing is fine
    }

    void refusedProtectionFailsTheSave()
    {
        m_protection.refuse = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 runTask(m_store.save(origin, device, Session{token, {}, m_clock.now().addSecs(60)})));
        // Protection has to succeed before anything reaches the disk, so a refused save leaves no
        // file.
        QVERIFY(!QFile::exists(path()));
    }
};

QTEST_GUILESS_MAIN(RememberedSessionTest)
#include "test_remembered_session.moc"
