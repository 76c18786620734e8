// The one process runner against a small real program: argument lists and
// environments arrive exactly, standard input is fed, output is drained, the
// time limit and cancellation kill the child and wait for its end, and a
// child dies with the process that started it.

#include <manual_clock.h>
#include <support/process_runner.h>

#include <process_control.h>
#include <run_task.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

QString subject()
{
    return QStringLiteral(TAVRIN_PROCESS_SUBJECT);
}

// The child inherits the test's whole environment here, which is why
// theEnvironmentIsExactlyTheOneGiven builds its ProcessLaunch by hand.
ProcessLaunch subjectLaunch(QStringList arguments, QByteArray input = {})
{
    return ProcessLaunch{subject(), std::move(arguments), QProcessEnvironment::systemEnvironment(), std::move(input)};
}

// The process id a hanging subject wrote, once it is there.
qint64 waitForPidFile(const QString &path)
{
    // Every way to fail ends in 0: no file in time, no access, or text that is not a number.
    // Callers need only check that the result is above 0.
    if (!test::spinUntil([&] { return QFile::exists(path); }))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

} // namespace

class TestProcessRunner : public QObject {
    Q_OBJECT

private slots:
    void standardInputReachesTheChildAndItsOutputComesBack()
    {
        ManualClock clock;
        // The subject sends back what it reads, so feeding and draining must go on side by side.
        // The closing "end" shows that the tail arrives too, 200003 bytes in all.
        QByteArray input(200000, 'a'); // more than a pipe holds at once
        input.append("end");
        const auto output = test::runTask(runProcess(clock, subjectLaunch({"echo"}, input), 9s));
        QCOMPARE(output.exitCode, 0);
        QCOMPARE(output.standardOutput, input);
    }

    void exitCodeIsReported()
    {
        ManualClock clock;
        // A nonzero exit code is an ordinary result, not a ProcessFailure, so runTask returns here
        // instead of throwing.
        QCOMPARE(test::runTask(runProcess(clock, subjectLaunch({"exit", "7"}), 9s)).exitCode, 7);
    }

    void argumentsArriveVerbatimWithoutAShell()
    {
        ManualClock clock;
        // From the tab on, what a Windows command line gets wrong: backslashes
        // count only before a quote, a trailing one must not eat the closing
        // quote, and no shell expands a variable.
        const QStringList tricky{
            "two words", "$(touch /tmp/x)",  "a;b|c",  "\"quoted\"",        "",        "line\nbreak", "中文",
            "tab\there", "C:\\with space\\", "a\\\"b", "\\\\server\\share", "end\\\\", "%PATH%"};
        const auto output = test::runTask(runProcess(clock, subjectLaunch(QStringList{"args"} + tricky), 9s));
        QByteArray expected;
        for (const QString &argument : tricky)
            expected += QByteArray::number(argument.toUtf8().size()) + ':' + argument.toUtf8() + '\n';
        QCOMPARE(output.standardOutput, expected);
    }

    void theEnvironmentIsExactlyTheOneGiven()
    {
        ManualClock clock;
        QProcessEnvironment environment;
        environment.insert("VPN_ROUTE_ENDPOINT", "198.51.100.7");
        environment.insert("EMPTY", "");
        const auto output = test::runTask(runProcess(clock, ProcessLaunch{subject(), {"env"}, environment, {}}, 9s));
        auto lines = output.standardOutput.split('\n');
        lines.removeAll(QByteArray());
#ifdef Q_OS_WIN
        // Qt adds PATH and SystemRoot when they are missing (without them a
        // child cannot load its DLLs); Wine adds SystemDrive and its own.
        lines.removeIf([](const QByteArray &line) {
            return line.startsWith("PATH=") || line.startsWith("SystemRoot=") || line.startsWith("SystemDrive=")
                || line.startsWith("WINE");
        });
#endif
        std::sort(lines.begin(), lines.end());
        QCOMPARE(lines.join(' '), QByteArray("EMPTY= VPN_ROUTE_ENDPOINT=198.51.100.7"));
    }

    void floodedOutputIsDrained()
    {
        ManualClock clock;
        // 4 MiB is far more than a pipe holds. If nobody read it, the child would block while
        // writing and never reach its exit.
        const auto output = test::runTask(runProcess(clock, subjectLaunch({"flood", "4194304"}), 9s));
        QCOMPARE(output.exitCode, 0);
        QCOMPARE(output.standardOutput.size(), 4194304);
    }

    void aMissingProgramFailsAtOnce()
    {
        ManualClock clock;
        const ProcessLaunch missing{QStringLiteral("/nonexistent/powershell.exe"), {}, {}, {}};
        QElapsedTimer timer;
        timer.start();
        try {
            test::runTask(runProcess(clock, missing, 9s));
            QFAIL("a missing program ran");
        } catch (const ProcessFailure &failure) {
            QCOMPARE(failure.kind, ProcessFailure::Kind::failedToStart);
        }
        // This is real time from QElapsedTimer, since the manual clock stands still in this test
        // and could not show a delay.
        QVERIFY2(timer.elapsed() < 2000, "the start failure took a start-wait time-out");
    }

    void aStoppedChildIsKilledAndSeenEnding_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("time limit") << false;
        QTest::newRow("cancellation") << true;
    }
    void aStoppedChildIsKilledAndSeenEnding()
    {
        QFETCH(bool, cancel);
        ManualClock clock;
        QTemporaryDir scratch;
        const QString pidFile = scratch.filePath("pid");
        const auto cancellation = Cancellation::create();
        const Completion<ProcessOutput> done =
            test::startTask(runProcess(clock, subjectLaunch({"hang", pidFile}), 9s, cancellation));
        const qint64 pid = waitForPidFile(pidFile);
        QVERIFY(pid > 0);
        clock.advance(8999ms);
        QVERIFY(!done.isSettled());
        if (cancel)
            cancellation->cancel();
        else
            clock.advance(1ms);
        try {
            test::runTask(done.wait());
            QFAIL("a stopped child counted as finished");
        } catch (const ProcessFailure &failure) {
            QCOMPARE(failure.kind, cancel ? ProcessFailure::Kind::cancelled : ProcessFailure::Kind::timedOut);
            QVERIFY(failure.killConfirmed);
        }
        QVERIFY(!test::processAlive(pid));
    }

    // The client is killed outright: its child must not live on.
    void aChildDiesWithTheProcessThatStartedIt()
    {
        QTemporaryDir scratch;
        const QString pidFile = scratch.filePath("pid");
        QProcess parent;
        parent.start(QStringLiteral(TAVRIN_TIE_PARENT), {subject(), "hang", pidFile});
        const qint64 child = waitForPidFile(pidFile);
        QVERIFY(child > 0);
        QVERIFY(!!test::processAlive(child));
        test::killProcess(parent.processId());
        QVERIFY(parent.waitForFinished(5000));
        QVERIFY2(test::spinUntil([&] { return !test::processAlive(child); }, 5s),
                 "the child outlived its killed parent");
    }
};

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "test_process_runner.moc"
