/*
 * Calls the host's session protection as the client would, through a method channel, and checks
 * its replies, its blobs and the key file it keeps under the configuration folder. init() points
 * the environment at a new temporary folder before each test, and the protection follows those
 * variables from call to call, which lets a test change keys by changing XDG_CONFIG_HOME. The
 * first protect() makes the key, so tests that need an existing key or a blob call it first. Two
 * tests also call the host functions directly, one from a second thread and one from a forked
 * child under another uid.
 */
#include <channel_call.h>
#include <method_result_text.h>
#include <run_task.h>

#include <session_channel.h>
#include <session_protection.h>

#include <platform/local_app_data.h>
#include <support/method_channel.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tavrin;

namespace {

const QString keyFileName = QStringLiteral("orvanta-session-key");
// Any uid that is not ours; only used where the test runs as root.
constexpr uid_t otherUid = 4242;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count);
    return bytes;
}

std::vector<unsigned char> asVector(const QByteArray &bytes)
{
    return {bytes.cbegin(), bytes.cend()};
}

// The one reply for a blob or key that is refused. Tests compare whole results with it, so no case
// can differ in code or message.
MethodResult failed()
{
    return MethodResult::error(QStringLiteral("session_protection_failed"),
                               QStringLiteral("Session protection failed"));
}

MethodResult invalid()
{
    return MethodResult::error(QStringLiteral("invalid_argument"), QStringLiteral("Expected session bytes"));
}

// lstat() looks at a link itself and not at its target. A failed call gives 07777, which cannot
// pass for the expected 0600.
mode_t permissionsOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 07777;
    return status.st_mode & 07777;
}

} // namespace

class SessionChannelTest : public QObject {
    Q_OBJECT

private:
    // What the module sees for one call, as one comparable value.
    MethodResult call(const QString &method, const QVariant &argument)
    {
        return test::callChannel(m_messenger, QStringLiteral("com.orvanta.user/session"), method, argument);
    }

    // Gives an empty array for a failure or a value of another type, so callers need one isEmpty()
    // check; a blob is not empty even for empty input.
    QByteArray protect(const QByteArray &plain)
    {
        const MethodResult result = call(QStringLiteral("protect"), plain);
        if (result.kind() != MethodResult::Kind::Success || result.value().typeId() != QMetaType::QByteArray)
            return {};
        return result.value().toByteArray();
    }

    QString configHome() const { return m_dir->filePath(QStringLiteral("config")); }
    QString keyPath() const { return QDir(configHome()).filePath(keyFileName); }

    BinaryMessenger m_messenger;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void initTestCase() { host::registerSessionChannel(m_messenger); }

    // Each test gets its own home, configuration and storage folders, so no
    // key of the real user is ever read or made, and a key made in one test
    // cannot help another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
        qputenv("LOCALAPPDATA", QFile::encodeName(m_dir->filePath(QStringLiteral("local"))));
        // An inherited value could otherwise still point at the real user's data folder.
        qunsetenv("XDG_DATA_HOME");
    }

    void protectedBytesComeBack_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("login record") << QByteArray(
            "{\"version\":1,\"origin\":\"https://c.example:8443\",\"token\":\"00ff\"}");
        // All 256 byte values, so a NUL or a byte above 127 that is mishandled on the way shows
        // up.
        QTest::newRow("every byte value") << [] {
            QByteArray all;
            for (int value = 0; value < 256; ++value)
                all.append(char(value));
            return all;
        }();
        // Empty but not null; the test insists that it comes back that way.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("largest record read back") << randomBytes(8192);
    }

    void protectedBytesComeBack()
    {
        QFETCH(QByteArray, plain);
        const QByteArray blob = protect(plain);
        QVERIFY(!blob.isEmpty());
        QVERIFY(blob != plain);
        // Under 16 bytes the plain text might turn up in the blob by chance, and an empty one is
        // contained in any array.
        if (plain.size() >= 16)
            QVERIFY(!blob.contains(plain));
        // A fresh nonce each time: equal records must not give equal blobs.
        QVERIFY(protect(plain) != blob);

        const MethodResult back = call(QStringLiteral("unprotect"), blob);
        QCOMPARE(back.kind(), MethodResult::Kind::Success);
        QCOMPARE(back.value().typeId(), int(QMetaType::QByteArray));
        QCOMPARE(back.value().toByteArray(), plain);
        // QByteArray compares null and empty as equal, so the difference needs its own check.
        QVERIFY(!back.value().toByteArray().isNull());
    }

    void badCallsGetTheirExactReplies_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<MethodResult>("expected");
        QTest::newRow("unprotect random bytes") << "unprotect" << QVariant(randomBytes(200)) << failed();
        QTest::newRow("unprotect no bytes") << "unprotect" << QVariant(QByteArray("")) << failed();
        QTest::newRow("protect text") << "protect" << QVariant(QStringLiteral("token")) << invalid();
        QTest::newRow("unprotect text") << "unprotect" << QVariant(QStringLiteral("token")) << invalid();
        QTest::newRow("protect without argument") << "protect" << QVariant() << invalid();
        QTest::newRow("protect a number") << "protect" << QVariant(7) << invalid();
        QTest::newRow("protect bytes in a list") << "protect" << QVariant(QVariantList{QByteArray("x")}) << invalid();
        QTest::newRow("another method") << "clear" << QVariant(QByteArray("x")) << MethodResult::notImplemented();
        QTest::newRow("method in other case")
            << "Protect" << QVariant(QByteArray("x")) << MethodResult::notImplemented();
    }

    void badCallsGetTheirExactReplies()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, argument);
        QFETCH(MethodResult, expected);
        // A key exists, so a failure below comes from the blob, not from a
        // missing key.
        QVERIFY(!protect(QByteArray("warm up")).isEmpty());
        QCOMPARE(call(method, argument), expected);
    }

    // A position of -1 means the last byte. Where sizeChange is not 0, position is not used.
    void damagedBlobsFail_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("sizeChange");
        QTest::newRow("version") << 0 << 0;
        QTest::newRow("nonce") << 5 << 0;
        QTest::newRow("cipher text") << 20 << 0;
        QTest::newRow("tag") << -1 << 0;
        QTest::newRow("one byte short") << 0 << -1;
        QTest::newRow("one byte extra") << 0 << 1;
    }

    void damagedBlobsFail()
    {
        QFETCH(int, position);
        QFETCH(int, sizeChange);
        QByteArray blob = protect(QByteArray("a remembered login of some length"));
        // The highest fixed position is 20. With at least 22 bytes it lies inside the blob and is
        // not also the last byte, which has a row of its own.
        QVERIFY(blob.size() > 21);
        // Either the length changes by one or a single bit flips. For position -1 the index is
        // blob.size() - 1.
        if (sizeChange < 0)
            blob.chop(1);
        else if (sizeChange > 0)
            blob.append('\0');
        else
            blob[position < 0 ? blob.size() + position : position] ^= 0x01;
        QCOMPARE(call(QStringLiteral("unprotect"), blob), failed());
    }

    void blobMadeUnderAnotherKeyFails()
    {
        const QByteArray plain("remembered login");
        const QByteArray blob = protect(plain);
        QVERIFY(!blob.isEmpty());

        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("other-config"))));
        // The second key must exist, or the next call could fail for want of a key and say nothing
        // about the blob.
        QVERIFY(!protect(QByteArray("makes the other key")).isEmpty());
        QCOMPARE(call(QStringLiteral("unprotect"), blob), failed());

        // Back at the first key the same blob opens, so neither it nor its key was changed by the
        // failure.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
        QCOMPARE(call(QStringLiteral("unprotect"), blob), MethodResult::success(plain));
    }

    void keyIsPrivateAndOutsideTheStorageDirectory()
    {
        // The defaults, as a user without any of these variables has them.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("LOCALAPPDATA");
        // With no mask in force the 0600 expected below has to come from the way the key is
        // created. The old mask is put back before any check can leave the test.
        const mode_t previousMask = ::umask(0);
        const QByteArray blob = protect(QByteArray("secret"));
        ::umask(previousMask);
        QVERIFY(!blob.isEmpty());

        const QString home = m_dir->filePath(QStringLiteral("home"));
        const QString key = QDir(home).filePath(QStringLiteral(".config/") + keyFileName);
        QVERIFY(QFile::exists(key));
        QCOMPARE(permissionsOf(key), mode_t(0600));
        QCOMPARE(QFileInfo(key).size(), qint64(32));
        QCOMPARE(QFileInfo(key).ownerId(), uint(::geteuid()));
        const auto root = platform::localAppDataRoot();
        QVERIFY(root);
        const QString storage = platform::storageDirectoryBelow(*root);
        // The slash keeps a sibling apart: without it /a/store-x/key would count as lying below
        // /a/store.
        QVERIFY(!QDir::cleanPath(key).startsWith(QDir::cleanPath(storage) + QLatin1Char('/')));
        // Nothing was left anywhere else either (no temporary key files).
        QCOMPARE(QDir(QDir(home).filePath(QStringLiteral(".config")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{keyFileName});
    }

    void unsafeKeyFileIsRefusedNotReplaced_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("readable by the group") << "chmod 0640";
        QTest::newRow("readable by others") << "chmod 0604";
        QTest::newRow("writable by others") << "chmod 0602";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("wrong size") << "truncate";
        if (::geteuid() == 0)
            QTest::newRow("owned by another user") << "chown";
    }

    void unsafeKeyFileIsRefusedNotReplaced()
    {
        QFETCH(QString, damage);
        const QByteArray blob = protect(QByteArray("secret"));
        QVERIFY(!blob.isEmpty());
        const QByteArray path = QFile::encodeName(keyPath());

        if (damage.startsWith(QLatin1String("chmod"))) {
            // Skips the six characters of "chmod " and reads the rest as octal, so "chmod 0640"
            // gives mode 0640.
            QVERIFY(::chmod(path.constData(), mode_t(damage.mid(6).toUInt(nullptr, 8))) == 0);
        } else if (damage == QLatin1String("symlink")) {
            const QString copy = m_dir->filePath(QStringLiteral("elsewhere"));
            // The link leads to the good key, unchanged, so the link itself is the sole fault.
            QVERIFY(QFile::rename(keyPath(), copy));
            QVERIFY(QFile::link(copy, keyPath()));
        } else if (damage == QLatin1String("truncate")) {
            QVERIFY(::truncate(path.constData(), 16) == 0);
        } else {
            QVERIFY(::chown(path.constData(), otherUid, otherUid) == 0);
        }
        // Where the key file points and what it holds, to prove it is left alone.
        const auto snapshot = [this] {
            QFile file(keyPath());
            const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
            // The target is empty for a plain file, so a link swapped for a file would show even
            // with the same content.
            return QFileInfo(keyPath()).symLinkTarget() + QLatin1Char('|') + QString::fromLatin1(content.toHex());
        };
        const QString before = snapshot();

        QCOMPARE(call(QStringLiteral("protect"), QByteArray("secret")), failed());
        QCOMPARE(call(QStringLiteral("unprotect"), blob), failed());
        QCOMPARE(snapshot(), before);
    }

    void pipeInPlaceOfTheKeyIsRefusedAtOnce()
    {
        // Nothing has been protected in this test, so the folder does not exist yet.
        QVERIFY(QDir().mkpath(configHome()));
        const QByteArray path = QFile::encodeName(keyPath());
        // Mode 0600 is what a key has, which leaves the file type as the one thing wrong.
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);

        // On a thread of its own, so that a protection stuck waiting for a
        // writer fails this test instead of hanging it.
        std::atomic<bool> finished = false;
        // Starts as the wrong answer, so an outcome that was not written cannot pass.
        host::ProtectionOutcome outcome = host::ProtectionOutcome::Succeeded;
        std::thread caller([&] {
            std::vector<unsigned char> blob;
            outcome = host::protectForCurrentUser(asVector(QByteArray("secret")), blob);
            finished = true;
        });
        const bool answered = test::spinUntil([&] { return finished.load(); }, std::chrono::seconds(5));
        // O_NONBLOCK keeps this open from blocking in turn if the reader has gone meanwhile.
        if (!answered)
            ::close(::open(path.constData(), O_WRONLY | O_NONBLOCK)); // lets the stuck open return
        // Comes before the checks, because they return on failure and destroying a thread that was
        // not joined ends the program.
        caller.join();
        QVERIFY2(answered, "the protection waited for a writer on the pipe");
        QCOMPARE(outcome, host::ProtectionOutcome::Failed);
        struct stat status {};
        QVERIFY(::lstat(path.constData(), &status) == 0 && S_ISFIFO(status.st_mode)); // refused, not replaced
    }

    void blobOfAnotherUserFailsEvenWithTheSameKey()
    {
        if (::geteuid() != 0)
            QSKIP("acting as a second user needs root");
        const QByteArray plain("remembered login");
        const QByteArray blob = protect(plain);
        QVERIFY(!blob.isEmpty());

        // The other user gets the very same key, owned by them, so only the
        // binding of the blob to its user can make the difference.
        const QString otherConfig = m_dir->filePath(QStringLiteral("other-config"));
        QVERIFY(QDir().mkpath(otherConfig));
        const QString otherKey = QDir(otherConfig).filePath(keyFileName);
        QVERIFY(QFile::copy(keyPath(), otherKey));
        QVERIFY(::chmod(QFile::encodeName(otherKey).constData(), 0600) == 0);
        QVERIFY(::chown(QFile::encodeName(otherKey).constData(), otherUid, otherUid) == 0);
        QVERIFY(::chown(QFile::encodeName(otherConfig).constData(), otherUid, otherUid) == 0);
        // A temporary folder admits its owner alone. 0711 lets the other uid pass through to
        // other-config without listing what is in it.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711) == 0);

        const QByteArray otherConfigPath = QFile::encodeName(otherConfig);
        const std::vector<unsigned char> blobBytes = asVector(blob);
        const std::vector<unsigned char> plainBytes = asVector(plain);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The branch leaves through _exit(), so no destructor runs in the child and the parent's
        // temporary folder stays.
        if (child == 0) {
            // No test macros here: this is a separate process that reports
            // through its exit status only.
            ::setenv("XDG_CONFIG_HOME", otherConfigPath.constData(), 1);
            // The group goes first: after setuid() the process has lost the right to change it.
            if (::setgid(otherUid) != 0 || ::setuid(otherUid) != 0)
                ::_exit(10);
            std::vector<unsigned char> opened;
            if (host::unprotectForCurrentUser(blobBytes, opened) != host::ProtectionOutcome::Failed)
                ::_exit(1);
            // A round trip of the child's own shows that its copy of the key works, so the refusal
            // above was about the blob and not the key.
            std::vector<unsigned char> own;
            std::vector<unsigned char> back;
            if (host::protectForCurrentUser(plainBytes, own) != host::ProtectionOutcome::Succeeded
                || host::unprotectForCurrentUser(own, back) != host::ProtectionOutcome::Succeeded || back != plainBytes)
                ::_exit(2);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // 10 stands for the change of user failing, 1 for the foreign blob not being refused, 2
        // for the child's own round trip failing.
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

QTEST_GUILESS_MAIN(SessionChannelTest)

#include "test_session_channel.moc"
