// One client per session, with real client processes on a virtual display:
// a second start hands over to the running one, a lock held without a window
// is waited for, and a copy started for a hand-over waits for its
// predecessor or refuses a malformed request.

#include "client_process.h"

#include <host_texts.h>
#include <platform/process_identity.h>

#include <QFile>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;
using tavrin::host::alreadyRunningText;
using tavrin::host::instanceCheckFailedText;
using tavrin::host::stillStartingText;

namespace {

const QString tun = QStringLiteral("--enable-tun-after-uac");

QString waitFor(const QString &value)
{
    return QStringLiteral("--wait-for-client=") + value;
}

// The running client of a session, started once: the lock and the window.
bool waitUntilListening(const ClientSession &session, ClientProcess &client)
{
    const QString socket = session.runtimeFolder() + QStringLiteral("/QuorvelVelkVPN.Client.Activate");
    return QTest::qWaitFor([&] { return QFile::exists(socket) || !client.running(); }, 20000) && client.running();
}

// The process holding the lock on the file `path`, as the kernel lists its
// locks (reading them takes none); 0 when nobody holds one.
qint64 lockHolder(const QString &path)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return 0;
    const QByteArray inode = QByteArray::number(quint64(file.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields[1] == "FLOCK" && fields[5].split(':').value(2) == inode)
            return fields[4].toLongLong();
    }
    return 0;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    VirtualDisplay m_display;
    std::unique_ptr<ClientSession> m_session;
    std::unique_ptr<ClientProcess> m_first;

private slots:
    void initTestCase()
    {
        if (m_display.name().isEmpty())
            QSKIP("Xvfb is not installed");
        m_session = std::make_unique<ClientSession>(m_display);
        m_first = std::make_unique<ClientProcess>(*m_session);
        QVERIFY(waitUntilListening(*m_session, *m_first));
    }
    void cleanupTestCase() { m_first.reset(); }

    void aSecondStartShowsTheFirstWindowAndEnds()
    {
        ClientProcess second(*m_session);
        QCOMPARE(second.finish(10000), 0);
        QCOMPARE(second.output().trimmed(), QStringLiteral("message-box information ") + alreadyRunningText());
        // Handed over at once, without a window of its own to load.
        QVERIFY2(second.elapsedMs() < 3000, qPrintable(QString::number(second.elapsedMs())));
        QVERIFY(m_first->running());
    }

    // The hand-over switches of a copy started elevated, against the running
    // first client: a start that goes on reaches the single-instance check
    // and hands over (0 with the text), a refused one ends with 1 and says
    // nothing.
    void aCopyForAHandOverWaitsOnlyWhenAsked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the wait switch alone is ignored") << QStringList{waitFor(QStringLiteral("123:456"))} << 0;
        QTest::newRow("no colon") << QStringList{tun, waitFor(QStringLiteral("123"))} << 1;
        QTest::newRow("trailing characters") << QStringList{tun, waitFor(QStringLiteral("123:456x"))} << 1;
        QTest::newRow("pid 0") << QStringList{tun, waitFor(QStringLiteral("0:456"))} << 1;
    }

    void aCopyForAHandOverWaitsOnlyWhenAsked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        ClientProcess copy(*m_session, arguments);
        QCOMPARE(copy.finish(10000), exitCode);
        QCOMPARE(copy.output().isEmpty(), exitCode != 0);
        QVERIFY(copy.elapsedMs() < 3000);
    }

    void aGoneOrReplacedPredecessorIsNotWaitedFor()
    {
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted());
        const QString gonePid = QString::number(gone.processId());
        QVERIFY(gone.waitForFinished());
        ClientProcess afterGone(*m_session, {tun, waitFor(gonePid + QStringLiteral(":99"))});
        QCOMPARE(afterGone.finish(10000), 0);
        QVERIFY(afterGone.elapsedMs() < 3000);

        // This test's own id with another creation time: a later process.
        const auto pid = std::uint32_t(QCoreApplication::applicationPid());
        const QString replaced = QStringLiteral("%1:%2").arg(pid).arg(*platform::processStartTime(pid) + 1);
        ClientProcess afterReplaced(*m_session, {tun, waitFor(replaced)});
        QCOMPARE(afterReplaced.finish(10000), 0);
        QVERIFY(afterReplaced.elapsedMs() < 3000);
    }

    void aLivePredecessorIsWaitedFor()
    {
        QProcess predecessor;
        predecessor.start(QStringLiteral("sleep"), {QStringLiteral("2")});
        QVERIFY(predecessor.waitForStarted());
        const auto pid = std::uint32_t(predecessor.processId());
        const QString value = QStringLiteral("%1:%2").arg(pid).arg(*platform::processStartTime(pid));
        ClientProcess copy(*m_session, {tun, waitFor(value)});
        QCOMPARE(copy.finish(20000), 0);
        QVERIFY2(copy.elapsedMs() >= 1500, qPrintable(QString::number(copy.elapsedMs())));
        QCOMPARE(copy.output().trimmed(), QStringLiteral("message-box information ") + alreadyRunningText());
        QVERIFY(predecessor.waitForFinished());
    }

    // A client still starting holds the lock but has no window yet.
    void aLockWithoutAWindowIsWaitedForAboutFiveSeconds()
    {
        ClientSession starting(m_display);
        const QByteArray lockPath = QFile::encodeName(starting.runtimeFolder() + "/QuorvelVelkVPN.Client.lock");
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        QCOMPARE(flock(lock, LOCK_EX | LOCK_NB), 0);
        ClientProcess second(starting);
        QCOMPARE(second.finish(20000), 0);
        ::close(lock);
        QCOMPARE(second.output().trimmed(), QStringLiteral("message-box information ") + stillStartingText());
        QVERIFY2(second.elapsedMs() >= 4500 && second.elapsedMs() < 9000,
                 qPrintable(QString::number(second.elapsedMs())));
    }

    void aLockThatCannotBeCheckedEndsTheStart()
    {
        ClientSession broken(m_display);
        // A file where the session's folder should be: the lock cannot be made.
        broken.runtime = broken.folders.filePath(QStringLiteral("not-a-folder"));
        QFile file(broken.runtime);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ClientProcess copy(broken);
        QCOMPARE(copy.finish(10000), 1);
        QCOMPARE(copy.output().trimmed(), QStringLiteral("message-box error ") + instanceCheckFailedText());
    }

    // The whole hand-over between processes: a client asks its elevation
    // channel, the launcher starts the client program as the copy, this
    // client is closed and ends a little later, and only then does the copy
    // take the lock and open its window.
    void theCopyTakesOverOnlyOnceTheClientEnded()
    {
        ClientSession session(m_display);
        const QString log = session.folders.filePath(QStringLiteral("elevation.log"));
        const QString socket = session.runtimeFolder() + QStringLiteral("/QuorvelVelkVPN.Client.Activate");
        const QString lock = session.runtimeFolder() + QStringLiteral("/QuorvelVelkVPN.Client.lock");
        QProcessEnvironment environment = session.environment();
        environment.insert(QStringLiteral("TAVRIN_ELEVATION_LOG"), log);
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(
            QStringLiteral(TAVRIN_HANDOVER_CLIENT),
            {QStringLiteral(TAVRIN_CLIENT_PROGRAM), QStringLiteral(TAVRIN_ELEVATION_STAND_IN), QStringLiteral("1500")});
        QVERIFY(client.waitForStarted());
        // The answer comes as the client is closed; it lingers on for a
        // while, and the copy must leave the lock alone all that time.
        QVERIFY(client.waitForReadyRead(10000));
        QCOMPARE(client.readAllStandardOutput().trimmed(), QByteArray("true"));
        QTest::qWait(1000);
        QVERIFY2(client.state() == QProcess::Running, "the client did not linger");
        QCOMPARE(lockHolder(lock), 0);
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 0);

        QFile started(log);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const auto launcher = nlohmann::json::parse(started.readLine().toStdString(), nullptr, false);
        const auto copyPid = launcher.value("pid", std::int64_t(0));
        QVERIFY(copyPid > 0);
        const platform::ProcessIdentity copy{copyPid, platform::processStartTime(copyPid).value_or(0)};
        const bool tookLock = QTest::qWaitFor([&] { return lockHolder(lock) == copyPid; }, 10000);
        const bool tookOver = QTest::qWaitFor([&] { return QFile::exists(socket); }, 20000);
        const bool stillRuns = platform::processRuns(copy);
        ::kill(pid_t(copyPid), SIGTERM);
        QVERIFY(QTest::qWaitFor([&] { return !platform::processRuns(copy); }, 10000));
        QVERIFY(tookLock);
        QVERIFY(tookOver);
        QVERIFY(stillRuns);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)

#include "test_single_instance.moc"
