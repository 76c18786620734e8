// The host's hand-over to an elevated copy, through the stand-in launcher:
// what the module is answered, what the copy is started with and where, the
// watch of the copy and the close of this client.

#include <channel_call.h>
#include <method_result_text.h>
#include <run_task.h>

#include <elevation_channel.h>
#include <previous_client.h>

#include <platform/process_identity.h>
#include <support/method_channel.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrin;
using namespace tavrin::host;
using namespace std::chrono_literals;

namespace {

const QString relaunch = QStringLiteral("relaunchForTun");

MethodResult started()
{
    return MethodResult::success(true);
}

MethodResult declined()
{
    return MethodResult::success(false);
}

MethodResult failure(const char *code)
{
    return MethodResult::error(QString::fromLatin1(code), QString());
}

// One start the stand-in logged.
struct LoggedStart {
    QString role;
    qint64 pid = 0;
    QString folder;
    QStringList arguments;
};

} // namespace

class ElevationChannelTest : public QObject {
    Q_OBJECT

    // The client's program as the copy is started under: the stand-in, by
    // another name, in a folder of its own.
    QString executable() const { return m_dir->filePath(QStringLiteral("client/tavrin")); }
    QString logPath() const { return m_dir->filePath(QStringLiteral("elevation.log")); }

    ElevationTarget target() const { return {m_executable, m_launcher, 0}; }

    std::unique_ptr<ElevationChannel> channel()
    {
        return std::make_unique<ElevationChannel>(
            m_messenger, [this] { return target(); }, [this] { ++m_closes; });
    }

    MethodResult call(const QString &method = relaunch)
    {
        return test::callChannel(m_messenger, elevationChannelName, method);
    }

    QList<LoggedStart> starts(const QString &role) const
    {
        QList<LoggedStart> found;
        std::ifstream log(logPath().toStdString());
        std::string line;
        while (std::getline(log, line)) {
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_discarded() || entry.value("role", std::string()) != role.toStdString())
                continue;
            LoggedStart start{
                role, entry.value("pid", qint64(0)), QString::fromStdString(entry.value("folder", std::string())), {}};
            for (const auto &argument : entry.value("arguments", nlohmann::json::array()))
                start.arguments.append(QString::fromStdString(argument.get<std::string>()));
            found.append(start);
        }
        return found;
    }

    // The copy's start, once it logged it.
    std::optional<LoggedStart> copyStart() const
    {
        if (!test::spinUntil([&] { return !starts(QStringLiteral("copy")).isEmpty(); }, 5s))
            return std::nullopt;
        return starts(QStringLiteral("copy")).first();
    }

    BinaryMessenger m_messenger;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_executable;
    QString m_launcher;
    int m_closes = 0;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("client")));
        QVERIFY(QFile::link(QStringLiteral(TAVRIN_ELEVATION_STAND_IN), executable()));
        m_executable = executable();
        m_launcher = QStringLiteral(TAVRIN_ELEVATION_STAND_IN);
        m_closes = 0;
        qputenv("TAVRIN_ELEVATION_LOG", QFile::encodeName(logPath()));
        qputenv("TAVRIN_ELEVATION_ANSWER", "start");
        qputenv("TAVRIN_ELEVATION_COPY_MS", "30000");
    }

    // No copy outlives its test.
    void cleanup()
    {
        for (const LoggedStart &copy : starts(QStringLiteral("copy"))) {
            ::kill(pid_t(copy.pid), SIGKILL);
            ::waitpid(pid_t(copy.pid), nullptr, 0);
        }
    }

    // The first call starts the copy and closes this client once, after
    // its answer; the second, while that copy still waits, starts nothing.
    void twoCallsInQuickSuccessionStartOneCopy()
    {
        const auto elevation = channel();
        QCOMPARE(call(), started());
        QCOMPARE(call(), failure("handoff_pending"));
        QVERIFY(elevation->watching());
        QVERIFY(copyStart());
        QCOMPARE(starts(QStringLiteral("launcher")).size(), 1);
        QCOMPARE(m_closes, 1);
    }

    // The copy runs the client's program with exactly the switch text,
    // naming this process by its id and start time as the copy's own
    // reader takes them, in the program's folder, in the launcher's place.
    void theCopyGetsTheSwitchTextInTheProgramsFolder()
    {
        const auto elevation = channel();
        QCOMPARE(call(), started());
        const auto copy = copyStart();
        QVERIFY(copy);
        const platform::ProcessIdentity self = platform::currentProcessIdentity();
        QCOMPARE(copy->arguments.join(u' '),
                 QStringLiteral("--enable-tun-after-uac --wait-for-client=%1:%2")
                     .arg(QString::number(getpid()), QString::number(self.started)));
        const WaitRequest request = readWaitRequest(copy->arguments, 1);
        QCOMPARE(request.kind, WaitRequest::Kind::client);
        QCOMPARE(qint64(request.pid), self.pid);
        QCOMPARE(request.creation, self.started);
        QCOMPARE(copy->folder, QFileInfo(m_dir->filePath(QStringLiteral("client"))).canonicalFilePath());

        const LoggedStart launcher = starts(QStringLiteral("launcher")).first();
        QCOMPARE(launcher.arguments.first(), executable());
        QCOMPARE(launcher.arguments.mid(1), copy->arguments);
        QCOMPARE(launcher.pid, copy->pid);
    }

    // Every way the copy does not start: no watch, no close, and the next
    // try is free to start one.
    void aCopyThatDidNotStart_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("launcher");   // "<stand-in>", or another
        QTest::addColumn<QString>("executable"); // "<client>", or another
        QTest::addColumn<MethodResult>("reply");
        const QString standIn = QStringLiteral("<stand-in>");
        const QString client = QStringLiteral("<client>");
        QTest::newRow("the user declines") << QByteArray("decline") << standIn << client << declined();
        QTest::newRow("the launcher fails") << QByteArray("fail") << standIn << client << failure("elevation_failed");
        QTest::newRow("no launcher in this build")
            << QByteArray("start") << QString() << client << failure("elevation_failed");
        QTest::newRow("the launcher is missing")
            << QByteArray("start") << QStringLiteral("/nonexistent/pkexec") << client << failure("elevation_failed");
        QTest::newRow("the program could not be read")
            << QByteArray("start") << standIn << QString() << failure("elevation_failed");
    }
    void aCopyThatDidNotStart()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, launcher);
        QFETCH(QString, executable);
        QFETCH(MethodResult, reply);
        qputenv("TAVRIN_ELEVATION_ANSWER", answer);
        if (launcher != QLatin1String("<stand-in>"))
            m_launcher = launcher;
        if (executable != QLatin1String("<client>"))
            m_executable = executable;
        const auto elevation = channel();
        QCOMPARE(call(), reply);
        QVERIFY(!elevation->watching());
        test::waitForEvents(50ms);
        QCOMPARE(m_closes, 0);
        QVERIFY(starts(QStringLiteral("copy")).isEmpty());

        qputenv("TAVRIN_ELEVATION_ANSWER", "start");
        m_launcher = QStringLiteral(TAVRIN_ELEVATION_STAND_IN);
        m_executable = this->executable();
        QCOMPARE(call(), started());
    }

    // A copy that gave up waiting ends first: the watch sees it, stops, and
    // the user may try again.
    void aCopyThatEndedFreesTheWayForAnotherTry()
    {
        qputenv("TAVRIN_ELEVATION_COPY_MS", "300");
        const auto elevation = channel();
        QCOMPARE(call(), started());
        const auto first = copyStart();
        QVERIFY(first);
        QVERIFY(test::spinUntil([&] { return !elevation->watching(); }, 5s));
        QCOMPARE(::kill(pid_t(first->pid), 0), -1); // reaped: no zombie left behind
        QCOMPARE(call(), started());
        QCOMPARE(starts(QStringLiteral("launcher")).size(), 2);
    }

    void otherMethodsAndAGoneChannelAreNotImplemented()
    {
        auto elevation = channel();
        QCOMPARE(call(QStringLiteral("relaunch")), MethodResult::notImplemented());
        elevation.reset();
        QCOMPARE(call(), MethodResult::notImplemented());
        QVERIFY(starts(QStringLiteral("launcher")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ElevationChannelTest)
#include "test_elevation_channel.moc"
