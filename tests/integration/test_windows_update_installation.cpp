// The Windows install and relaunch steps against the PowerShell stand-in
// placed in a system directory of the test's own: what the client writes, how
// it starts each step, what it accepts from them and when it gives up, on a
// manual clock for the readiness wait.

#include <model/failures/software_update_failure.h>
#include <update/release_artifact.h>
#include <update/software_update_client.h>

#include <manual_clock.h>
#include <powershell_folder.h>
#include <process_control.h>
#include <run_task.h>
#include <test_signer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString runningVersion = QStringLiteral("0.4.17+44");
const QString offered = QStringLiteral("0.4.18+45");
const QString origin = QStringLiteral("https://updates.tavrin.test");
// Deliberately unlike `installedDigest`: the install step is given this one and the relaunch step
// the other, so a mix-up shows in the recorded arguments.
const QString releaseDigest = QString(64, u'a');
const QString installedDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// The release declares this array's size, and the install step must receive the same number as
// `-ArchiveSize`.
const QByteArray packageBytes = "a package of the next version";

const QString missingText = QStringLiteral("找不到 Windows 更新程序。");
const QString prepareText = QStringLiteral("无法准备 Windows 更新，请重试。");
const QString installFailedText = QStringLiteral("安装失败，请重新下载更新包或检查磁盘空间。");
const QString exitedText = QStringLiteral("无法准备重启，请重新安装更新包。");
const QString timeoutText = QStringLiteral("准备重启超时，请重试。");
// Expected both when the relaunch process cannot be started and when its readiness file cannot be
// read.
const QString startFailedText = QStringLiteral("无法启动 Windows 更新程序。");
const QString expiredText = QStringLiteral("更新清单已过期，请重新检查。");

// `-File` has to come last: PowerShell takes what follows it as the script's path and then the
// script's own arguments.
const QStringList commonArguments{"-NoLogo", "-NoProfile",       "-NonInteractive", "-WindowStyle",
                                  "Hidden",  "-ExecutionPolicy", "Bypass",          "-File"};

// Carries no line end, so that a row can add its own ending, or extra digits, and test exactly
// that.
QByteArray installedLine()
{
    return "INSTALLED " + installedDigest.toLatin1();
}

bool running(qint64 pid)
{
    // A pid of zero or below names no recorded process and counts as not running, without asking
    // the system.
    return pid > 0 && processAlive(pid);
}

// A downloaded package in its staging folder, a Windows folder holding the
// PowerShell stand-in, and an update client that takes the package's
// release for current.
class InstallFixture {
public:
    InstallFixture()
    {
        QDir().mkpath(staging());
        QFile package(packagePath());
        if (package.open(QIODevice::WriteOnly))
            package.write(packageBytes);
        answer("exit 0\n" + installedLine() + "\n");
    }
    // Relaunch steps that became ready wait for this process; they end here.
    ~InstallFixture()
    {
        for (const qint64 pid : m_relaunched)
            killProcess(pid);
    }

    // Must stay above `client`, which takes the clock by reference when it is constructed.
    ManualClock clock;
    SoftwareUpdateClient client{clock, origin, TestSigner::publicKeyText(), runningVersion};

    QString windowsFolder() const { return m_powerShell.root(); }
    QString staging() const { return m_root.filePath("updates/release-a1b2c3"); }
    QString packagePath() const { return staging() + "/tavrin-windows-x64.zip"; }

    // The release is valid for 3600 seconds from the moment of the call, by the manual clock. One
    // made before the clock moves can therefore expire, while `install` makes a fresh one each
    // time it is called.
    SoftwareUpdateRelease release() const
    {
        return SoftwareUpdateRelease::create({QUrl(origin),
                                              QString::fromLatin1(windowsPlatform),
                                              offered,
                                              QUrl(origin + "/packages/tavrin.zip"),
                                              releaseDigest,
                                              packageBytes.size(),
                                              clock.now().addSecs(3600),
                                              {}});
    }

    // The stand-in's first answer line (its verdict) and its output.
    void answer(const QByteArray &answer) { m_powerShell.answer(answer); }

    QProcessEnvironment environment(const std::optional<QString> &systemRoot) const
    {
        QProcessEnvironment environment = m_powerShell.environment();
        environment.remove("SystemRoot");
        if (systemRoot)
            environment.insert("SystemRoot", *systemRoot);
        return environment;
    }
    QProcessEnvironment environment() const { return environment(windowsFolder()); }
    // The stand-in's folder as the system directory, with `environment`.
    platform::SystemTools tools(QProcessEnvironment environment) const
    {
        return platform::SystemTools{m_powerShell.tools().directory, std::move(environment)};
    }
    // The folder to be updated is the one holding the test program, from which the install test
    // derives the folder variables it expects. The context points at the fixture's clock, so it
    // must not outlive the fixture.
    WindowsUpdateContext context(platform::SystemTools tools)
    {
        return WindowsUpdateContext{&clock, std::move(tools), QCoreApplication::applicationDirPath()};
    }

    // Uses the free function, which accepts a whole `SystemTools` and so lets a test replace the
    // system directory. The client's own method, used in the expiry test, is given an environment
    // only.
    QCoro::Task<WindowsUpdateInstallation> install(platform::SystemTools tools)
    {
        return installWindows(client, DownloadedSoftwareUpdate::create(release(), packagePath()),
                              context(std::move(tools)));
    }
    // Runs a complete install with the working tools and returns when it has ended. A failure
    // leaves it as an exception.
    WindowsUpdateInstallation install() { return runTask(install(tools(environment()))); }

    bool started() const { return m_powerShell.started(); }
    PowerShellRecord record() const { return m_powerShell.record(); }
    void forgetRecord() { m_powerShell.forget(); }

    // The folders in the staging folder whose names begin with `prefix`.
    QStringList foldersIn(const QString &folder, const QString &prefix) const
    {
        return QDir(folder).entryList({prefix + "*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Starts the relaunch of `installation` and waits, in real time, until
    // the stand-in has started and settled into its verdict.
    std::unique_ptr<Started<void>> startRelaunch(const WindowsUpdateInstallation &installation)
    {
        // An install has usually run before and left its record. Without this, `started()` would
        // be true at once and the pid noted below would be the install step's.
        forgetRecord();
        auto relaunch = std::make_unique<Started<void>>(installation.relaunchAfterExit());
        // The pid is kept for the destructor, because a step that became ready outlives the
        // relaunch task.
        if (spinUntil([this] { return started(); }))
            m_relaunched << record().pid;
        runEventsFor(400ms); // its pause, its file, its exit reaching the client
        return relaunch;
    }

    // Moves the manual clock in readiness polls up to `total` since the
    // start, letting real events through after each.
    void pollUntil(Milliseconds total, Milliseconds &moved)
    {
        // `moved` belongs to the caller and carries over between calls: after a call up to one
        // poll before the limit, a call up to the limit moves a single poll. A total of zero moves
        // nothing.
        while (moved < total) {
            clock.advance(relaunchReadyPoll);
            moved += relaunchReadyPoll;
            // The clock's jump only makes the wait due. The client reads the file and notices
            // exits in the event loop, which has to turn before the next jump.
            runEventsFor(5ms);
        }
    }

private:
    QTemporaryDir m_root;
    PowerShellFolder m_powerShell;
    QList<qint64> m_relaunched;
};

// "installed <digest>" or the install's failure text.
QString installOutcome(InstallFixture &fixture)
{
    // Puts success and failure into one string, so that a single column can expect either.
    // Exceptions of another type pass through and fail the test.
    try {
        return "installed " + runTask(fixture.install(fixture.tools(fixture.environment()))).installedDigest();
    } catch (const SoftwareUpdateFailure &failure) {
        return failure.message;
    }
}

QString relaunchOutcome(Started<void> &relaunch)
{
    // Checked first because waiting on an unfinished relaunch would block: its wait runs on the
    // manual clock, which nobody moves meanwhile.
    if (!relaunch.finished())
        return QStringLiteral("<still waiting>");
    try {
        // The task has already ended, so this only collects its result and rethrows its failure,
        // if there was one.
        runTask(relaunch.done.wait());
        return QStringLiteral("ready");
    } catch (const SoftwareUpdateFailure &failure) {
        return failure.message;
    }
}

} // namespace

class WindowsUpdateInstallationTest : public QObject {
    Q_OBJECT

private slots:
    void installTakesTheFirstLowerCaseInstalledLineOfASuccessfulStep_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        const QByteArray line = installedLine();
        const QString installed = "installed " + installedDigest;
        QTest::newRow("the line alone") << "exit 0\n" + line + "\n" << installed;
        // A single carriage return before the line end is tolerated, as Windows programs print it.
        // The last row shows that a second one is not.
        QTest::newRow("a carriage return before the line end") << "exit 0\n" + line + "\r\n" << installed;
        QTest::newRow("no line end after the last line") << "exit 0\n" + line << installed;
        QTest::newRow("among other lines") << "exit 0\nunpacking\r\n" + line + "\r\ndone\r\n" << installed;
        // The second line is well formed too, with 64 times "f". The outcome names the first
        // digest, so a later line does not replace an earlier one.
        QTest::newRow("the first of two lines") << "exit 0\n" + line + "\nINSTALLED " + QByteArray(64, 'f') + "\n"
                                                << installed;
        // The word is upper-case already, so `toUpper` changes only the digits a to f, and the row
        // fails for those alone.
        QTest::newRow("upper-case digits") << "exit 0\n" + line.toUpper() + "\n" << installFailedText;
        // The exit code counts as well as the output: a correct digest from a step that failed is
        // not accepted.
        QTest::newRow("a correct line and exit 1") << "exit 1\n" + line + "\n" << installFailedText;
        QTest::newRow("no line") << QByteArray("exit 0\nunpacked\n") << installFailedText;
        QTest::newRow("nothing printed") << QByteArray("exit 0\n") << installFailedText;
        // With the 63-digit row this pins the length from both sides: the digest must be exactly
        // 64 digits and fill the rest of the line, not merely begin it.
        QTest::newRow("65 digits") << "exit 0\n" + line + "0\n" << installFailedText;
        QTest::newRow("63 digits") << "exit 0\n" + line.chopped(1) + "\n" << installFailedText;
        QTest::newRow("text before the word") << "exit 0\n " + line + "\n" << installFailedText;
        // `replace` works in place, so it is given a copy of the constant line.
        QTest::newRow("lower-case word") << "exit 0\n" + QByteArray(line).replace("INSTALLED", "installed") + "\n"
                                         << installFailedText;
        QTest::newRow("two carriage returns") << "exit 0\n" + line + "\r\r\n" << installFailedText;
    }

    void installTakesTheFirstLowerCaseInstalledLineOfASuccessfulStep()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        InstallFixture fixture;
        fixture.answer(answer);
        QCOMPARE(installOutcome(fixture), outcome);
        // The rows expecting a failure would also pass if the step had never run. This ties the
        // outcome to what the step printed and returned.
        QVERIFY(fixture.started());
    }

    void installWritesTheScriptAndStartsItsInstallStep()
    {
        InstallFixture fixture;
        const WindowsUpdateInstallation installation = fixture.install();
        QCOMPARE(installation.version(), offered);
        QCOMPARE(installation.installedDigest(), installedDigest);

        // The rest of the folder's name is chosen by the install, so it is found by its prefix.
        // Exactly one match also shows that a single install makes a single folder.
        const QStringList updaters = fixture.foldersIn(fixture.staging(), "windows-updater-");
        QCOMPARE(updaters.size(), 1);
        const QString script = fixture.staging() + "/" + updaters.first() + "/windows-update.ps1";
        QCOMPARE(installation.script(), script);
        QFile written(script);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QFile source(QStringLiteral(TAVRIN_UPDATE_SCRIPT));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The script is written with a UTF-8 byte order mark in front. Windows PowerShell reads a
        // script without one in the system's code page, which would garble text outside ASCII.
        QCOMPARE(written.readAll(), "\xEF\xBB\xBF" + source.readAll());

        const PowerShellRecord record = fixture.record();
        // The whole list is compared, so an added, missing or reordered argument fails too. Paths
        // are in native form, and the digest is the package's, since nothing has been installed
        // yet.
        const QStringList expected = commonArguments
            + QStringList{QDir::toNativeSeparators(script),
                          "-Action",
                          "Install",
                          "-Release",
                          offered,
                          "-ArchivePath",
                          QDir::toNativeSeparators(fixture.packagePath()),
                          "-ArchiveSize",
                          QString::number(packageBytes.size()),
                          "-Digest",
                          releaseDigest};
        QCOMPARE(record.arguments, expected);
        // All three folders derive from this one by a suffix, which makes the staged and the
        // previous copy its siblings. The script gets them through the environment rather than as
        // arguments.
        const QString installFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        QCOMPARE(record.environment.value("TAVRIN_UPDATE_INSTALL_FOLDER"), installFolder);
        QCOMPARE(record.environment.value("TAVRIN_UPDATE_STAGED_FOLDER"), installFolder + ".update");
        QCOMPARE(record.environment.value("TAVRIN_UPDATE_PREVIOUS_FOLDER"), installFolder + ".previous");
        // The names travel as one variable. A Windows file name cannot contain "|", so the list
        // splits without ambiguity.
        QCOMPARE(record.environment.value("TAVRIN_UPDATE_FILES"), "tavrin.exe|xray.exe|geoip.dat|geosite.dat");
#ifdef Q_OS_WIN
        // Wine gives every process its own SystemRoot; the step still needs one.
        QVERIFY(!record.environment.value("SystemRoot").isEmpty());
#else
        QCOMPARE(record.environment.value("SystemRoot"), fixture.windowsFolder());
#endif

        // Another install writes its own script beside the first.
        fixture.install();
        // Had the second install reused the first folder, it could overwrite a script that an
        // earlier installation still refers to.
        QCOMPARE(fixture.foldersIn(fixture.staging(), "windows-updater-").size(), 2);
    }

    void installWithoutSystemRootFailsAfterWritingTheScript_data()
    {
        QTest::addColumn<std::optional<QString>>("systemRoot");
        QTest::newRow("unset") << std::optional<QString>();
        // The optional holds a value here, a null string, so the variable exists but is empty. It
        // must fail just like the unset one.
        QTest::newRow("empty") << std::optional<QString>(QString());
    }

    void installWithoutSystemRootFailsAfterWritingTheScript()
    {
        QFETCH(std::optional<QString>, systemRoot);
        InstallFixture fixture;
        // The script is written before `SystemRoot` is looked at. The checks below therefore find
        // a complete script folder, although no process was started.
        QCOMPARE(failureOf<SoftwareUpdateFailure>(fixture.install(fixture.tools(fixture.environment(systemRoot)))),
                 missingText);
        const QStringList updaters = fixture.foldersIn(fixture.staging(), "windows-updater-");
        QCOMPARE(updaters.size(), 1);
        QVERIFY(QFile::exists(fixture.staging() + "/" + updaters.first() + "/windows-update.ps1"));
        QVERIFY(!fixture.started());
    }

    void installThatCannotWriteOrStartFailsWithThePrepareText_data()
    {
        QTest::addColumn<bool>("stagingRemoved");
        QTest::addColumn<bool>("powerShellPresent");
        QTest::newRow("staging folder gone") << true << true;
        // Here the script can be written and only the start fails. The user sees the same text as
        // when the folder is gone.
        QTest::newRow("no PowerShell in the system directory") << false << false;
    }

    void installThatCannotWriteOrStartFailsWithThePrepareText()
    {
        QFETCH(bool, stagingRemoved);
        QFETCH(bool, powerShellPresent);
        InstallFixture fixture;
        // Takes the package away along with the folder, so there is no place left for the script's
        // own folder.
        if (stagingRemoved)
            QVERIFY(QDir(fixture.staging()).removeRecursively());
        platform::SystemTools tools = fixture.tools(fixture.environment());
        // The staging folder exists but holds no PowerShell, so the directory is valid and the
        // program is what is missing.
        if (!powerShellPresent)
            tools.directory = fixture.staging();
        QCOMPARE(failureOf<SoftwareUpdateFailure>(fixture.install(tools)), prepareText);
        QVERIFY(!fixture.started());
    }

    // An install step that never ends is killed at its limit, not before,
    // and the install fails instead of keeping the update busy.
    void installStepThatHangsIsKilledAtItsLimit()
    {
        // The limit is met from both sides: one millisecond short of it the step must still live,
        // and with that millisecond added it must end.
        InstallFixture fixture;
        fixture.answer("hang\n");
        // Starts the install without waiting for it. `runTask` would never return here, because
        // the step ends only once the test moves the clock.
        Started<WindowsUpdateInstallation> install(fixture.install(fixture.tools(fixture.environment())));
        QVERIFY(spinUntil([&] { return fixture.started(); }));
        const qint64 pid = fixture.record().pid;
        fixture.clock.advance(installStepLimit - 1ms);
        // Real time in which a kill that came too early would show. Without it the two checks
        // below could pass before the client had reacted to the clock.
        runEventsFor(100ms);
        QVERIFY(!install.finished());
        QVERIFY(running(pid));
        fixture.clock.advance(1ms);
        QVERIFY(spinUntil([&] { return install.finished(); }));
        QVERIFY_THROWS_EXCEPTION(SoftwareUpdateFailure, runTask(install.done.wait()));
        // The process may take a moment to disappear after the install has failed, so this waits
        // for it instead of looking once.
        QVERIFY(spinUntil([&] { return !running(pid); }));
    }

    void installRechecksTheReleaseBeforeWritingAnything()
    {
        InstallFixture fixture;
        // Built while the release is still current. `release()` sets the expiry from the clock, so
        // calling it after the jump would give a valid release again.
        const auto update = DownloadedSoftwareUpdate::create(fixture.release(), fixture.packagePath());
        // Lands exactly on the expiry time, not past it: a release is already expired at that
        // instant.
        fixture.clock.advance(3600s);
        // Goes through the client's own method. The missing script folder below shows that the
        // refusal comes before the first write, unlike the failure for a missing `SystemRoot`.
        QCOMPARE(failureOf<SoftwareUpdateFailure>(fixture.client.installWindows(update, fixture.environment())),
                 expiredText);
        QVERIFY(fixture.foldersIn(fixture.staging(), "windows-updater-").isEmpty());
        QVERIFY(!fixture.started());
    }

    void relaunchReturnsOnceTheStepIsReadyAndLeavesItRunning()
    {
        InstallFixture fixture;
        const WindowsUpdateInstallation installation = fixture.install();
        fixture.answer("ready\n");
        const QString scriptFolder = QFileInfo(installation.script()).absolutePath();
        QStringList readyPaths;
        // Two rounds on the same installation: a relaunch can be asked for again, and its
        // readiness file must not be the one from the first round, which would report ready too
        // soon.
        for (int relaunch = 0; relaunch < 2; ++relaunch) {
            const auto started = fixture.startRelaunch(installation);
            QVERIFY(!started->finished()); // nothing is read before the first poll after the file
            Milliseconds moved{0};
            // The file is there already, so one poll is enough for the client to find it.
            fixture.pollUntil(relaunchReadyPoll, moved);
            QVERIFY(spinUntil([&] { return started->finished(); }));
            QCOMPARE(relaunchOutcome(*started), "ready");

            const PowerShellRecord record = fixture.record();
            // The path contains a folder name chosen by the relaunch, so it is read from the
            // record and put into the expected list. The checks after the comparison then verify
            // its form.
            const QString readyPath = record.arguments.value(record.arguments.size() - 1);
            const QStringList expected = commonArguments
                + QStringList{QDir::toNativeSeparators(installation.script()),
                              "-Action",
                              "Relaunch",
                              "-Release",
                              offered,
                              "-Digest",
                              installedDigest,
                              "-ParentId",
                              QString::number(QCoreApplication::applicationPid()),
                              "-ReadyPath",
                              readyPath};
            QCOMPARE(record.arguments, expected);
            const QFileInfo ready(readyPath);
            QCOMPARE(ready.fileName(), "ready.txt");
            QVERIFY(ready.dir().dirName().startsWith("relaunch-"));
            // The relaunch folder lies directly inside the script's folder, not in a temporary
            // folder elsewhere.
            QCOMPARE(ready.dir().absolutePath(), scriptFolder + "/" + ready.dir().dirName());
            readyPaths << readyPath;

            // It waits for this process to end; nothing of the client stops it.
            runEventsFor(100ms);
            // Returning must not end the step: the client has yet to exit, and the step is given
            // this process's id to wait for. The fixture's destructor kills it later.
            QVERIFY(running(record.pid));
        }
        QVERIFY(readyPaths.first() != readyPaths.last());
    }

    void relaunchThatIsNotReadyFails_data()
    {
        QTest::addColumn<QByteArray>("verdict");
        // Time on the manual clock: the poll at which the failure must show, with the relaunch
        // still waiting one poll earlier.
        QTest::addColumn<Milliseconds>("failsAt");
        QTest::addColumn<QString>("text");
        // The readiness text has to match exactly. With a line end after it the file does not
        // count, and the wait runs on to its full 15 seconds.
        QTest::newRow("READY and a line end") << QByteArray("ready-line-end") << Milliseconds(15000) << timeoutText;
        QTest::newRow("never writes") << QByteArray("hang") << Milliseconds(15000) << timeoutText;
        // A ready file does not help once the step has gone: the exit wins, because no process
        // would be left to take over.
        QTest::newRow("ready, then exits at once") << QByteArray("ready-then-exit") << Milliseconds(100) << exitedText;
        QTest::newRow("exits 0 before it is ready") << QByteArray("exit 0") << Milliseconds(100) << exitedText;
        QTest::newRow("exits 1 before it is ready") << QByteArray("exit 1") << Milliseconds(100) << exitedText;
        // A file that exists but cannot be read ends the wait at once instead of being polled
        // again until the timeout.
        QTest::newRow("a readiness file that cannot be read")
            << QByteArray("ready-unreadable") << Milliseconds(100) << startFailedText;
    }

    void relaunchThatIsNotReadyFails()
    {
        QFETCH(QByteArray, verdict);
        QFETCH(Milliseconds, failsAt);
        QFETCH(QString, text);
        InstallFixture fixture;
        const WindowsUpdateInstallation installation = fixture.install();
        fixture.answer(verdict + "\n");
        const auto relaunch = fixture.startRelaunch(installation);
        // Taken while the record is fresh, to check at the end that this very process is gone.
        const qint64 pid = fixture.record().pid;
        Milliseconds moved{0};
        // Stops one poll short of the expected failure. For the 15000 rows the relaunch must still
        // be waiting there, and the next call adds the last poll and reaches the timeout.
        fixture.pollUntil(failsAt - relaunchReadyPoll, moved);
        // A step that ends at once may be seen at the first look already.
        if (moved > Milliseconds(0))
            QCOMPARE(relaunchOutcome(*relaunch), "<still waiting>");
        fixture.pollUntil(failsAt, moved);
        QVERIFY(spinUntil([&] { return relaunch->finished(); }));
        // The text tells the causes apart, so a timeout cannot pass for an early exit, even if
        // both end the relaunch.
        QCOMPARE(relaunchOutcome(*relaunch), text);
        // Whatever the reason, no relaunch step is left behind to take over.
        QVERIFY(!running(pid));
    }

    void relaunchThatCannotStartFails_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        // The same text as for an install without `SystemRoot`, while the other two rows get the
        // relaunch's own start failure.
        QTest::newRow("no SystemRoot") << "no SystemRoot" << missingText;
        QTest::newRow("no PowerShell in the system directory") << "no PowerShell" << startFailedText;
        QTest::newRow("script folder gone") << "no script folder" << startFailedText;
    }

    void relaunchThatCannotStartFails()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        InstallFixture fixture;
        // The install runs with everything in place, so a failure further down can come only from
        // the relaunch.
        const WindowsUpdateInstallation installed = fixture.install();
        platform::SystemTools tools = fixture.tools(fixture.environment());
        if (fault == "no SystemRoot")
            tools.environment.remove("SystemRoot");
        if (fault == "no PowerShell")
            tools.directory = fixture.staging();
        // The script disappears with the folder, and so does the place in which a relaunch creates
        // its own folder.
        if (fault == "no script folder")
            QVERIFY(QDir(QFileInfo(installed.script()).absolutePath()).removeRecursively());
        // An installation keeps the context it was created with. To relaunch with faulty tools, a
        // second one is built from the first one's script and digest.
        const auto installation =
            WindowsUpdateInstallation::create(installed.script(), offered, installedDigest, fixture.context(tools));
        // Drops the record of the install step, since the final check would otherwise find that
        // one and take it for a relaunch.
        fixture.forgetRecord();
        fixture.answer("ready\n");
        QCOMPARE(failureOf<SoftwareUpdateFailure>(installation.relaunchAfterExit()), text);
        QVERIFY(!fixture.started());
    }
};

// An application object without a GUI is enough, and it is needed: the tests use its folder and
// process id, and its event loop delivers what the child processes do.
QTEST_GUILESS_MAIN(WindowsUpdateInstallationTest)
#include "test_windows_update_installation.moc"
