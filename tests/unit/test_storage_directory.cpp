#include <run_task.h>

#include <model/failures/storage_failure.h>
#include <storage/client_directory.h>
#include <storage/device_identity.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tavrin;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class StorageDirectoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString storage() const { return m_root.filePath(QStringLiteral("Orvanta/UserClient")); }
    QString deviceIdPath() const { return storage() + QStringLiteral("/device-id"); }

private slots:
    void init()
    {
        QDir(storage()).removeRecursively();
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    }

    void createsDirectoryAndIdentity()
    {
        const QString identity = test::runTask(loadDeviceIdentity());
        QVERIFY(QRegularExpression(QStringLiteral("^[a-f0-9]{32}$")).match(identity).hasMatch());
        QCOMPARE(readAll(deviceIdPath()), identity.toLatin1());
        QCOMPARE(test::runTask(loadDeviceIdentity()), identity);
    }

    void storedIdentity_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << QByteArray("0123456789abcdef0123456789abcdef") << true;
        QTest::newRow("line end") << QByteArray("0123456789abcdef0123456789abcdef\r\n") << true;
        QTest::newRow("spaces") << QByteArray("  0123456789abcdef0123456789abcdef ") << true;
        QTest::newRow("upper case") << QByteArray("0123456789ABCDEF0123456789abcdef") << false;
        QTest::newRow("short") << QByteArray("0123456789abcdef") << false;
        QTest::newRow("other characters") << QByteArray("0123456789abcdef0123456789abcdeg") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void storedIdentity()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, kept);
        QVERIFY(QDir().mkpath(storage()));
        writeFile(deviceIdPath(), stored);

        const QString identity = test::runTask(loadDeviceIdentity());
        if (kept) {
            QCOMPARE(identity.toLatin1(), stored.trimmed());
            QCOMPARE(readAll(deviceIdPath()), stored); // a valid file is left as it is
        } else {
            QVERIFY(identity.toLatin1() != stored.trimmed());
            QCOMPARE(identity.size(), 32);
            QCOMPARE(readAll(deviceIdPath()), identity.toLatin1());
        }
    }

    void missingLocalAppDataFails()
    {
        const QByteArray home = qgetenv("HOME");
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qunsetenv("LOCALAPPDATA");
        qunsetenv("HOME");
        qunsetenv("XDG_DATA_HOME");
        QString message;
        try {
            test::runTask(loadDeviceIdentity());
        } catch (const StorageFailure &failure) {
            message = failure.message;
        }
        qputenv("HOME", home);
        if (!dataHome.isEmpty())
            qputenv("XDG_DATA_HOME", dataHome);
        QCOMPARE(message, QStringLiteral("本机 LOCALAPPDATA 不可用"));
    }

    void deviceName_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tab") << QStringLiteral("office\tpc") << QStringLiteral("office pc");
        QTest::newRow("trimmed") << QStringLiteral("  desk \x7f") << QStringLiteral("desk");
        QTest::newRow("fifty characters") << QString(50, u'x') << QString(40, u'x');
        QTest::newRow("only control characters") << QStringLiteral("\x01\x02\n") << QStringLiteral("windows");
        QTest::newRow("empty") << QString() << QStringLiteral("windows");
        // 39 letters then an astral character: it counts as one code point and stays whole.
        QTest::newRow("astral at the cut")
            << QString(39, u'a') + QStringLiteral("😀😀") << QString(39, u'a') + QStringLiteral("😀");
    }

    void deviceName()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(cleanDeviceName(raw), expected);
    }

    void deviceNameComesFromComputerName()
    {
        qputenv("COMPUTERNAME", "WORK\tSTATION");
        QCOMPARE(test::runTask(localDeviceName()), QStringLiteral("WORK STATION"));
        qunsetenv("COMPUTERNAME");
        QVERIFY(!test::runTask(localDeviceName()).isEmpty());
    }

    void replaceByRenameSwapsWholeFilesAndCleansUp()
    {
        QVERIFY(QDir().mkpath(storage()));
        const QString target = storage() + QStringLiteral("/windows-routing.json");
        writeFile(target, "old");
        test::runTask(replaceByRename(target, QStringLiteral(".routing-"), QStringLiteral("policy.json"), "new"));
        QCOMPARE(readAll(target), QByteArray("new"));
        QCOMPARE(QDir(storage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("windows-routing.json")});
    }

    void storageIsPrivateToTheUser()
    {
        // A common umask, which alone would leave everything readable to all.
        const mode_t previousMask = ::umask(022);
        const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
        QVERIFY(QDir(m_root.filePath(QStringLiteral("Orvanta"))).removeRecursively());

        test::runTask(loadDeviceIdentity());
        QCOMPARE(modeOf(m_root.filePath(QStringLiteral("Orvanta"))), mode_t(0700));
        QCOMPARE(modeOf(storage()), mode_t(0700));
        QCOMPARE(modeOf(deviceIdPath()), mode_t(0600));
        const QString target = storage() + QStringLiteral("/windows-routing.json");
        test::runTask(replaceByRename(target, QStringLiteral(".routing-"), QStringLiteral("policy.json"), "{}"));
        QCOMPARE(modeOf(target), mode_t(0600));

        // What an earlier version left open is closed on the next start.
        QVERIFY(::chmod(QFile::encodeName(storage()).constData(), 0755) == 0);
        writeFile(deviceIdPath(), "foreign");
        QVERIFY(::chmod(QFile::encodeName(deviceIdPath()).constData(), 0644) == 0);
        test::runTask(loadDeviceIdentity());
        QCOMPARE(modeOf(storage()), mode_t(0700));
        QCOMPARE(modeOf(deviceIdPath()), mode_t(0600));
    }

    void replaceByRenameFailureLeavesNoTemporaryDirectory()
    {
        // A directory in the target's place cannot be replaced by a file.
        const QString target = storage() + QStringLiteral("/catalog-snapshot.json");
        QVERIFY(QDir().mkpath(target + QStringLiteral("/occupied")));
        QVERIFY_THROWS_EXCEPTION(
            StorageFailure,
            test::runTask(replaceByRename(target, QStringLiteral(".catalog-"), QStringLiteral("snapshot.json"), "x")));
        QCOMPARE(QDir(storage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("catalog-snapshot.json")});
    }
};

QTEST_GUILESS_MAIN(StorageDirectoryTest)
#include "test_storage_directory.moc"
