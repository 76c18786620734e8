/*
 * Runs the storage coroutines to completion against a temporary directory tree and checks the
 * files, names and access rights they leave behind. The init slot points LOCALAPPDATA at that tree
 * and empties the client directory before each test and data row, so no identity carries over from
 * one to the next. Most tests then put a file in place or leave it out, call the loader or the
 * replacing write, and read the result back from disk. The environment is shared by the whole
 * process, so the test that clears the directory variables puts them back before it checks its
 * result.
 */
#include <file_access.h>
#include <run_task.h>

#include <model/failures/storage_failure.h>
#include <storage/client_directory.h>
#include <storage/device_identity.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <platform/win32/user_only_access.h>
#else
#include <sys/stat.h>
#endif

using namespace tavrin;

namespace {

// A file that cannot be opened reads as a marker text, so a failed comparison tells a missing file
// from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Opening for writing truncates, so the content replaces whatever was there. QVERIFY returns from
// this helper alone: the calling test is marked as failed but runs on.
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
    // The path the code under test is expected to build below LOCALAPPDATA. The tests spell it out
    // themselves, so a changed directory name shows up as a missing file.
    QString storage() const { return m_root.filePath(QStringLiteral("Orvanta/UserClient")); }
    QString deviceIdPath() const { return storage() + QStringLiteral("/device-id"); }

private slots:
    void init()
    {
        // A device-id left by the previous row would be loaded again and hide whether a new one is
        // made.
        QDir(storage()).removeRecursively();
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    }

    void createsDirectoryAndIdentity()
    {
        const QString identity = test::runTask(loadDeviceIdentity());
        QVERIFY(QRegularExpression(QStringLiteral("^[a-f0-9]{32}$")).match(identity).hasMatch());
        QCOMPARE(readAll(deviceIdPath()), identity.toLatin1());
        // The second load must find the file written by the first; an identity made afresh on each
        // start would differ here.
        QCOMPARE(test::runTask(loadDeviceIdentity()), identity);
    }

    void storedIdentity_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << QByteArray("0123456789abcdef0123456789abcdef") << true;
        QTest::newRow("line end") << QByteArray("0123456789abcdef0123456789abcdef\r\n") << true;
        // White space around the value is accepted, so an identity saved with a line end or
        // padding is not thrown away.
        QTest::newRow("spaces") << QByteArray("  0123456789abcdef0123456789abcdef ") << true;
        // Upper-case digits are not folded to lower case: 32 hex digits with any of A to F in
        // capitals count as invalid and are replaced.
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
            // An invalid value is neither returned nor left on disk. A new identity of 32
            // characters takes its place, and the file holds exactly those characters, without a
            // line end.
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
        // The other two variables are cleared as well, so a lookup that falls back on them finds
        // no directory either.
        qunsetenv("HOME");
        qunsetenv("XDG_DATA_HOME");
        // Stays empty if nothing is thrown, which makes the comparison at the end fail.
        QString message;
        try {
            test::runTask(loadDeviceIdentity());
        } catch (const StorageFailure &failure) {
            message = failure.message;
        }
        // Restored before the comparison, because a failing QCOMPARE returns at once and later
        // tests would run without these variables.
        qputenv("HOME", home);
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
        if (!dataHome.isEmpty())
            qputenv("XDG_DATA_HOME", dataHome);
        QCOMPARE(message, QStringLiteral("本机 LOCALAPPDATA 不可用"));
    }

    void deviceName_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        // A control character inside the name becomes a space, so the words on both sides stay
        // apart.
        QTest::newRow("tab") << QStringLiteral("office\tpc") << QStringLiteral("office pc");
        // The trailing \x7f is a control character too: it turns into a space first and is then
        // trimmed with the others, leaving "desk".
        QTest::newRow("trimmed") << QStringLiteral("  desk \x7f") << QStringLiteral("desk");
        QTest::newRow("fifty characters") << QString(50, u'x') << QString(40, u'x');
        // Nothing is left after cleaning and trimming, so the fixed name steps in, as it does for
        // an empty name.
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
        // Without the variable the name depends on the machine, so the test can require no more
        // than that there is one.
        QVERIFY(!test::runTask(localDeviceName()).isEmpty());
    }

    void replaceByRenameSwapsWholeFilesAndCleansUp()
    {
        QVERIFY(QDir().mkpath(storage()));
        const QString target = storage() + QStringLiteral("/windows-routing.json");
        writeFile(target, "old");
        // The target exists already, so this covers replacing a file, not just creating one. The
        // listing below includes hidden entries because the temporary name starts with a dot and
        // would otherwise go unnoticed.
        test::runTask(replaceByRename(target, QStringLiteral(".routing-"), QStringLiteral("policy.json"), "new"));
        QCOMPARE(readAll(target), QByteArray("new"));
        QCOMPARE(QDir(storage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("windows-routing.json")});
    }

    void storageIsPrivateToTheUser()
    {
        if (!test::accessIsKept())
            QSKIP("Wine keeps no access list on a file; the list itself is tested beside this");
#ifndef Q_OS_WIN
        // A common umask, which alone would leave everything readable to all.
        const mode_t previousMask = ::umask(022);
        // A failed check leaves the test early; the guard still puts the mask back, so files made
        // by later tests are not affected.
        const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
#endif
        // The init slot removes the inner directory only. The parent may remain from an earlier
        // test with ordinary access, so it goes too and the loader has to create both levels
        // itself.
        QVERIFY(QDir(m_root.filePath(QStringLiteral("Orvanta"))).removeRecursively());

        test::runTask(loadDeviceIdentity());
        QCOMPARE(test::accessOf(m_root.filePath(QStringLiteral("Orvanta"))), test::privateAccess(true));
        QCOMPARE(test::accessOf(storage()), test::privateAccess(true));
        QCOMPARE(test::accessOf(deviceIdPath()), test::privateAccess(false));
        const QString target = storage() + QStringLiteral("/windows-routing.json");
        test::runTask(replaceByRename(target, QStringLiteral(".routing-"), QStringLiteral("policy.json"), "{}"));
        QCOMPARE(test::accessOf(target), test::privateAccess(false));

        // What an earlier version left open is closed on the next start.
        QVERIFY(test::openToEveryone(storage(), true));
        // Not a valid identity, so the load has to write the file anew as well as close it. Access
        // is opened after this write so that the loader meets an open file in an open directory.
        writeFile(deviceIdPath(), "foreign");
        QVERIFY(test::openToEveryone(deviceIdPath(), false));
        test::runTask(loadDeviceIdentity());
        QCOMPARE(test::accessOf(storage()), test::privateAccess(true));
        QCOMPARE(test::accessOf(deviceIdPath()), test::privateAccess(false));
    }

#ifdef Q_OS_WIN
    void theListIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::newRow("file") << false;
        QTest::newRow("directory") << true;
    }

    // What the storage puts on its files and folders, as built: the one
    // part of their privacy Wine can show.
    void theListIsTheUsersAlone()
    {
        QFETCH(bool, directory);
        platform::UserOnlyAccess access(directory ? platform::UserOnlyAccess::Kind::directory
                                                  : platform::UserOnlyAccess::Kind::file);
        QVERIFY(access.ready());
        // The descriptor is compared in its text form, with the expected text differing between a
        // file and a directory.
        QCOMPARE(test::accessText(access.attributes()->lpSecurityDescriptor), test::privateAccess(directory));
        QCOMPARE(access.attributes()->nLength, DWORD(sizeof(SECURITY_ATTRIBUTES)));
        // A handle opened with these attributes must not pass to child processes.
        QVERIFY(!access.attributes()->bInheritHandle);
    }
#endif

    void replaceByRenameFailureLeavesNoTemporaryDirectory()
    {
        // A directory in the target's place cannot be replaced by a file.
        const QString target = storage() + QStringLiteral("/catalog-snapshot.json");
        // Creates the storage directory on the way. The inner entry keeps the target from being an
        // empty directory, which could be removed to make room.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/occupied")));
        QVERIFY_THROWS_EXCEPTION(
            StorageFailure,
            test::runTask(replaceByRename(target, QStringLiteral(".catalog-"), QStringLiteral("snapshot.json"), "x")));
        // The occupied directory is still there and is the sole entry, so the temporary one was
        // removed on the failing path too.
        QCOMPARE(QDir(storage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("catalog-snapshot.json")});
    }
};

QTEST_GUILESS_MAIN(StorageDirectoryTest)
#include "test_storage_directory.moc"
