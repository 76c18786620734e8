/*
 * Downloads packages from a scripted release server and checks the requests made, the pauses
 * between them, the progress reported, the final file and what stays in the staging folder.
 * UpdateDownload ties this together: it publishes a release, obtains it through a real check, and
 * its drive() advances a manual clock whenever the download waits for a retry. Faults must be
 * scripted before the request they are meant for. Two tests run the download in a child process,
 * where it can be killed or limited in file size. Downloads that succeed leave their folder behind
 * until discard() is called.
 */
#include <model/failures/software_update_failure.h>
#include <support/file_digest.h>
#include <update/software_update_client.h>
#include <update/update_staging.h>

#include <manual_clock.h>
#include <release_server.h>
#include <resident_memory.h>
#include <run_task.h>
#include <test_ca.h>
#include <test_signer.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Published sizes and fault offsets are built on this unit, so a drop after one mebibyte resumes
// at byte 1048576.
constexpr qint64 mebibyte = 1048576;
constexpr qint64 twoMebibytes = 2 * mebibyte;
const QString runningVersion = QStringLiteral("0.4.17+44");
const QString packageName = QStringLiteral("QuorvelVPN-0.4.18+45.zip");
const QString downloaded = QStringLiteral("downloaded");

// Failures are told apart by these texts alone, so each stands for a separate way for a download
// to end. They are compared whole.
const QString cancelledText = QStringLiteral("已取消下载更新。");
const QString networkText = QStringLiteral("下载安装包失败，请检查网络后重试。");
const QString saveFailedText = QStringLiteral("无法保存安装包，请检查磁盘空间后重试。");
const QString resumeUnavailableText = QStringLiteral("下载服务无法继续续传，请重试。");
const QString rangeMismatchText = QStringLiteral("下载服务返回了不匹配的续传范围。");
const QString lengthText = QStringLiteral("安装包大小与签名清单不一致。");
const QString tooLargeText = QStringLiteral("安装包超过签名清单中的大小。");
const QString compressedText = QStringLiteral("更新服务返回了无法校验的压缩响应。");
const QString digestText = QStringLiteral("安装包 SHA-256 校验失败。");
const QString timeoutText = QStringLiteral("下载安装包超时，请重试。");
const QString releaseExpiredText = QStringLiteral("更新清单已过期，请重新检查。");

QString statusText(int status)
{
    return QStringLiteral("更新服务返回 HTTP %1。").arg(status);
}

// One fault the server plays, for the package requests whose range starts
// at `from` when given.
struct FaultStep {
    // `times` lets one step cover several requests in a row, such as four 503 answers.
    PackageFault fault;
    int times = 1;
    std::optional<qint64> from;
};
using FaultSteps = QList<FaultStep>;
using Pauses = QList<int>; // milliseconds

// A fault for one request. Giving `from` ties it to the request whose range starts there, which
// matters when two halves are requested at about the same time.
FaultStep once(PackageFault fault, std::optional<qint64> from = std::nullopt)
{
    return {std::move(fault), 1, from};
}

// The header for everything from `first` to the end of a package. HTTP range ends are inclusive,
// hence size - 1: rangeFrom(1048576, 2097152) gives "bytes=1048576-2097151".
QByteArray rangeFrom(qint64 first, qint64 size)
{
    return "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(size - 1);
}

// A release server on a manual clock with a checked release, a client of
// it and a storage directory of its own; downloads run to their end with
// every retry pause advanced on the clock exactly and recorded.
struct UpdateDownload {
    // The order of the members is load-bearing. The server takes the clock, the client takes both,
    // and `release` is initialised by a check that runs through all three, so it has to come after
    // them.
    ManualClock clock;
    ReleaseServer server{clock};
    QTemporaryDir storage;
    SoftwareUpdateClient client{clock, server.origin(), TestSigner::publicKeyText(), runningVersion};
    SoftwareUpdateRelease release;
    // Shared between the download and the test, so that the test can cancel from outside while the
    // task runs. start() passes whatever is stored here at that moment.
    std::shared_ptr<SoftwareUpdateDownloadCancellation> cancellation =
        std::make_shared<SoftwareUpdateDownloadCancellation>();
    QList<qint64> progress; // bytes received, as reported
    QList<qint64> totals;   // the total of each report
    // Retry pauses in milliseconds, in the order drive() met them.
    Pauses pauses;
    // Called once, when the first retry pause is found and before the clock moves past it, so a
    // test can change the world during that pause.
    std::function<void()> atFirstPause;
    // When the download goes quiet for this long of real time, it waits on
    // a silent server: the clock jumps to its next limit.
    std::optional<Milliseconds> jumpWhenQuietFor;
    // One entry for each limit jumped over, in milliseconds. Kept apart from `pauses`, so a
    // silence of 25000 is not mistaken for a retry pause.
    Pauses jumps;

    // `start` is the clock's wall time: a child process checks the metadata
    // at the real time.
    explicit UpdateDownload(const PublishedRelease &published = {}, const QDateTime &start = ManualClock().now())
        : clock(start), release(checked(published))
    {
    }

    // Runs inside the constructor. It publishes first and then checks, since the download needs a
    // release that came from verified metadata.
    SoftwareUpdateRelease checked(const PublishedRelease &published)
    {
        server.publish(published);
        const auto offered = runTask(client.check());
        // Thrown because a constructor has no result to compare; without it the dereference below
        // would read an empty optional.
        if (!offered)
            throw std::runtime_error("the published release was not offered");
        return *offered;
    }

    // Filters the server's records to the package, so the metadata request made by checked() does
    // not appear in ranges() or gapsAtServer().
    QByteArray packagePath() const { return release.url().path().toUtf8(); }
    // The folder in which the client creates its staging folders, below the storage directory
    // given to download().
    QString updatesFolder() const { return QDir(storage.path()).filePath(QStringLiteral("updates")); }

    void script(const FaultSteps &steps)
    {
        for (const FaultStep &step : steps)
            server.scriptFault(step.fault, step.times, step.from);
    }

    // The progress callback keeps `this`, so the UpdateDownload must outlive the returned task.
    // The two lists grow together, one entry each per report.
    QCoro::Task<DownloadedSoftwareUpdate> start()
    {
        return client.download(release, storage.path(), cancellation, [this](qint64 received, qint64 total) {
            progress.append(received);
            totals.append(total);
        });
    }

    // The range header of every package request, in the order they came.
    QByteArrayList ranges() const
    {
        // A request without a range header adds an empty entry, which is how the expectations
        // write a whole-file request.
        QByteArrayList asked;
        for (const ServedRequest &request : server.requestsTo(packagePath()))
            asked.append(request.headers.value("range"));
        return asked;
    }

    // The virtual time between consecutive package requests.
    Pauses gapsAtServer() const
    {
        const auto requests = server.requestsTo(packagePath());
        // Four requests give three gaps, and a single request gives none. Comparing these with
        // `pauses` shows that the retry reached the server when its pause ended, not merely that a
        // timer was set.
        Pauses gaps;
        for (qsizetype i = 1; i < requests.size(); ++i)
            gaps.append(int(requests[i - 1].at.msecsTo(requests[i].at)));
        return gaps;
    }

    // A missing updates folder gives an empty list too, so an empty result does not tell whether
    // the folder was ever created.
    QStringList stagingFolders() const { return QDir(updatesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // A retry pause is the only timer this short; the transfer limits are
    // 25 s and more.
    std::optional<Milliseconds> pauseDue() const
    {
        // Nothing due and something due later than one second both come back empty. A pause of 750
        // ms qualifies, a transfer limit of 25 s does not.
        const auto due = clock.nextDueIn();
        return due && *due <= 1s ? due : std::nullopt;
    }

    // Runs a task to its end on virtual time. Each turn lets real events run until the task
    // finishes or a retry pause is pending, then moves the clock by exactly what is due. Network
    // traffic takes real time, the waiting between attempts does not.
    template<typename T>
    T drive(QCoro::Task<T> task)
    {
        Started<T> started(std::move(task));
        // Bounds the real time spent here, so a download that hangs fails the test instead of
        // blocking it.
        const QDeadlineTimer deadline(60s);
        while (!started.finished() && !deadline.hasExpired()) {
            // Comes back false when neither happened in the allowed real time. Without
            // jumpWhenQuietFor that only starts another turn; with it, the server is taken to be
            // silent.
            const bool moved =
                spinUntil([&] { return started.finished() || pauseDue(); }, jumpWhenQuietFor.value_or(1s));
            if (!moved && jumpWhenQuietFor && clock.nextDueIn()) {
                // Recorded before the advance, because afterwards the next due time belongs to
                // another timer or to none.
                jumps.append(int(clock.nextDueIn()->count()));
                clock.advance(*clock.nextDueIn());
            } else if (const auto due = pauseDue()) {
                // `pauses` is still empty only at the first pause, which makes the callback run
                // once. `due` was read before it, so the pause is recorded at its original length
                // even if the callback moves the clock.
                if (pauses.isEmpty() && atFirstPause)
                    atFirstPause();
                pauses.append(int(due->count()));
                clock.advance(*due);
            }
        }
        // A failure of the task is thrown from here, which outcome() relies on to turn it into
        // text.
        return runTask(started.done.take(), 1s);
    }

    // "downloaded" with the package checked against the signed digest, or
    // the failure's text.
    QString outcome()
    {
        // Checks the file's name and digest itself rather than relying on the download having
        // returned. The mismatch text equals none of the expected outcomes, so it fails the
        // comparison and shows the path. The result is not discarded, so its folder stays for the
        // caller to look at.
        try {
            const DownloadedSoftwareUpdate update = drive(start());
            const auto digest = sha256OfFile(update.package());
            if (QFileInfo(update.package()).fileName() != packageName || digest != release.sha256())
                return QStringLiteral("wrong package ") + update.package();
            return downloaded;
        } catch (const SoftwareUpdateFailure &failure) {
            return failure.message;
        }
    }
};

// Equal neighbours are allowed, and an empty list passes, so tests that need reports also look at
// the last one.
bool nonDecreasing(const QList<qint64> &values)
{
    return std::is_sorted(values.begin(), values.end());
}

// The download child's output: "downloaded <path>" or "failed <text>".
QString runChild(const QStringList &arguments, const std::function<void(QProcess &)> &whileRunning = {})
{
    // Runs the download in its own process with its arguments in order: the origin, the storage
    // folder and, where given, a file size limit in bytes. `whileRunning` is called once the child
    // has started and may kill it.
    QProcess child;
    // The test CA and signer are made anew in every process: the child
    // trusts this one's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of this process's environment, so the child keeps the remaining variables.
    environment.insert(QStringLiteral("TAVRIN_TEST_CA_PEM"),
                       QString::fromLatin1(TestCertificateAuthority::instance().ca.toPem()));
    environment.insert(QStringLiteral("TAVRIN_TEST_RELEASE_KEY"), TestSigner::publicKeyText());
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(TAVRIN_UPDATE_DOWNLOAD_CHILD), arguments);
    // Returns a text that matches neither form of the child's output, so a missing executable
    // shows up in the comparison.
    if (!child.waitForStarted())
        return QStringLiteral("<did not start>");
    if (whileRunning)
        whileRunning(child);
    // The server lives on this thread's event loop: keep it turning.
    spinUntil([&] { return child.state() == QProcess::NotRunning; }, 60s);
    // Errors go to the test log and stay out of the result, which is standard output alone.
    const QByteArray errors = child.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("download child: %s", errors.constData());
    // A child killed before it printed gives an empty string.
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

} // namespace

// Lets these lists be stored in table cells and fetched again by QFETCH.
Q_DECLARE_METATYPE(FaultSteps)
Q_DECLARE_METATYPE(Pauses)

class SoftwareUpdateDownloadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // The split starts at 8388608 bytes, and one byte less is still a single request. The boundary
    // is size / 2 rounded down: 8388609 / 2 gives 4194304, so the first half is bytes 0 to 4194303
    // and the second holds 4194305 bytes.
    void sizeDecidesOneTransferOrTwoHalves_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArrayList>("ranges");
        QTest::newRow("one byte") << qint64(1) << QByteArrayList{""};
        QTest::newRow("one byte below the split") << qint64(8388607) << QByteArrayList{""};
        QTest::newRow("the split size") << qint64(8388608)
                                        << QByteArrayList{"bytes=0-4194303", "bytes=4194304-8388607"};
        QTest::newRow("odd size, the tail one longer")
            << qint64(8388609) << QByteArrayList{"bytes=0-4194303", "bytes=4194304-8388608"};
    }

    // Follows an undisturbed download from its requests to the finished file and its removal.
    void sizeDecidesOneTransferOrTwoHalves()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArrayList, ranges);
        UpdateDownload download({.size = size});
        const DownloadedSoftwareUpdate update = download.drive(download.start());

        QByteArrayList asked = download.ranges();
        // The two halves may reach the server in either order, so they are sorted before the
        // comparison.
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, ranges);
        QCOMPARE(QFileInfo(update.package()).fileName(), packageName);
        QCOMPARE(sha256OfFile(update.package()), download.release.sha256());
        // Nothing but the package is left in its folder, which is the one
        // staging folder and private to the user.
        const QDir staging(update.stagingDirectory());
        // Hidden files are listed as well, so a leftover part file under any name would show.
        QCOMPARE(staging.entryList(QDir::Files | QDir::Hidden), QStringList{packageName});
        QCOMPARE(download.stagingFolders(), QStringList{staging.dirName()});
        QVERIFY(staging.dirName().startsWith(QLatin1String("release-")));
        // The bits for the current user repeat those of the owner and are masked out. What is left
        // must be the owner's three bits, with nothing for group or others.
        QCOMPARE(QFileInfo(staging.path()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(nonDecreasing(download.progress));
        QCOMPARE(download.progress.last(), size);
        // Each report must carry the size of the whole package, also when it comes from one of two
        // halves.
        QVERIFY(std::all_of(download.totals.begin(), download.totals.end(), [size](qint64 t) { return t == size; }));
        QVERIFY(download.pauses.isEmpty());

        // Removing the staging folder is the caller's step: it was still there above, after the
        // download had ended.
        runTask(update.discard());
        QVERIFY(download.stagingFolders().isEmpty());
    }

    // A half cannot use an answer that holds the whole package, so the download gives up the split
    // and asks once more without a range.
    void halfAnsweredWithWholePackageFallsBackToOneTransfer()
    {
        UpdateDownload download({.size = 8388608});
        // Tied to the offset of the second half, so the first half gets a proper partial answer
        // whichever request arrives first.
        download.server.scriptFault(PackageFault::ignoreRange(), 1, 4194304);
        const DownloadedSoftwareUpdate update = download.drive(download.start());

        const QByteArrayList asked = download.ranges();
        QCOMPARE(asked.size(), 3);
        // The first two requests are compared as a set because their order is open. The third can
        // be indexed, as the fall-back begins after a half was answered.
        QCOMPARE(QSet<QByteArray>(asked.begin(), asked.begin() + 2),
                 (QSet<QByteArray>{"bytes=0-4194303", "bytes=4194304-8388607"}));
        QCOMPARE(asked[2], QByteArray());
        QCOMPARE(sha256OfFile(update.package()), download.release.sha256());
        QCOMPARE(QDir(update.stagingDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList{packageName});
        // The halves report nothing but growth, so a 0 is the fall-back
        // starting over; from there the whole-file count grows to the end.
        const qsizetype restart = download.progress.lastIndexOf(0);
        // lastIndexOf gives -1 when no 0 was reported, which would make the slice below start in
        // the wrong place.
        QVERIFY(restart >= 0);
        QVERIFY(nonDecreasing(download.progress.mid(restart)));
        QCOMPARE(download.progress.last(), qint64(8388608));
        runTask(update.discard());
    }

    // Both halves fill the one package file in place; a dropped half picks
    // up at its own offset, so a byte written at the wrong place shows in
    // the digest.
    void droppedHalfResumesAtItsOwnOffset_data()
    {
        // Each half is dropped after 1048576 bytes of its own, so the resume starts at 0 + 1048576
        // or at 4194304 + 1048576 = 5242880 and keeps the half's original end.
        QTest::addColumn<qint64>("from"); // where the dropped half's range starts
        QTest::addColumn<QByteArray>("resumed");
        QTest::newRow("first half") << qint64(0) << QByteArray("bytes=1048576-4194303");
        QTest::newRow("second half") << qint64(4194304) << QByteArray("bytes=5242880-8388607");
    }

    // Drops one half and leaves the other alone. outcome() compares the digest of the joined file.
    void droppedHalfResumesAtItsOwnOffset()
    {
        QFETCH(qint64, from);
        QFETCH(QByteArray, resumed);
        UpdateDownload download({.size = 8388608});
        download.server.scriptFault(PackageFault::dropAfter(mebibyte), 1, from);
        QCOMPARE(download.outcome(), downloaded);

        const QByteArrayList asked = download.ranges();
        // The set leaves the order open but would hide a repeated request; the size check that
        // follows catches that.
        QCOMPARE(QSet<QByteArray>(asked.begin(), asked.end()),
                 (QSet<QByteArray>{"bytes=0-4194303", "bytes=4194304-8388607", resumed}));
        QCOMPARE(asked.size(), 3);
        QCOMPARE(download.pauses, Pauses{250});
        QCOMPARE(download.progress.last(), qint64(8388608));
        // The count covers both halves together and must not fall back when one of them resumes.
        QVERIFY(nonDecreasing(download.progress));
    }

    // Each row scripts faults for a package of two mebibytes, which goes as a single transfer, and
    // lists the requests, the pauses and the result. Pauses grow by 250 ms per retry: 250, 500,
    // 750. Rows with an empty pause list end at the first answer, without a retry.
    void transferFaultsAreRetriedOrFail_data()
    {
        QTest::addColumn<FaultSteps>("faults");
        QTest::addColumn<QByteArrayList>("ranges");
        QTest::addColumn<Pauses>("pauses");
        QTest::addColumn<QString>("outcome");
        const qint64 size = twoMebibytes;
        const QByteArray fromHalf = rangeFrom(mebibyte, size);

        QTest::newRow("dropped at 1048576, resumed from there")
            << FaultSteps{once(PackageFault::dropAfter(mebibyte))} << QByteArrayList{"", fromHalf} << Pauses{250}
            << downloaded;
        QTest::newRow("reset at 1048576, resumed from there")
            << FaultSteps{once(PackageFault::resetAfter(mebibyte))} << QByteArrayList{"", fromHalf} << Pauses{250}
            << downloaded;
        // Two requests are enough: the whole answer to the resume is itself used as the new start,
        // so there is no third request and no second pause.
        QTest::newRow("resume answered whole: the file starts over once")
            << FaultSteps{once(PackageFault::dropAfter(mebibyte)), once(PackageFault::ignoreRange(), mebibyte)}
            << QByteArrayList{"", fromHalf} << Pauses{250} << downloaded;
        // The first whole answer restarts the file and drops after 1572864 bytes counted from its
        // beginning, so the next resume asks from 1572864. A second whole answer would mean
        // another restart and ends the download instead.
        QTest::newRow("resume answered whole twice")
            << FaultSteps{once(PackageFault::dropAfter(mebibyte)),
                          once(PackageFault::ignoreRangeAndDropAfter(1572864), mebibyte),
                          once(PackageFault::ignoreRange(), 1572864)}
            << QByteArrayList{"", fromHalf, rangeFrom(1572864, size)} << Pauses{250, 500} << resumeUnavailableText;
        // The first attempt and three retries use up the four answers. The text is then the
        // network one, without the number 503.
        QTest::newRow("four 503, three retries")
            << FaultSteps{{PackageFault::answer(503), 4, std::nullopt}} << QByteArrayList{"", "", "", ""}
            << Pauses{250, 500, 750} << networkText;
        // Three temporary statuses take the same retries as a dropped connection, and the fourth
        // request, the last one allowed, gets the package.
        QTest::newRow("408, 502, 504, then the package")
            << FaultSteps{once(PackageFault::answer(408)), once(PackageFault::answer(502)),
                          once(PackageFault::answer(504))}
            << QByteArrayList{"", "", "", ""} << Pauses{250, 500, 750} << downloaded;
        // Progress does not earn a transfer more retries.
        QTest::newRow("dropped four times, each after progress")
            << FaultSteps{once(PackageFault::dropAfter(100)), once(PackageFault::dropAfter(100), 100),
                          once(PackageFault::dropAfter(100), 200), once(PackageFault::dropAfter(100), 300)}
            << QByteArrayList{"", rangeFrom(100, size), rangeFrom(200, size), rangeFrom(300, size)}
            << Pauses{250, 500, 750} << networkText;
        // Reported by number here, whereas a check that gets 404 says that the platform has no
        // release.
        QTest::newRow("404, not retried")
            << FaultSteps{once(PackageFault::answer(404))} << QByteArrayList{""} << Pauses{} << statusText(404);
        QTest::newRow("302, not followed")
            << FaultSteps{once(PackageFault::redirectTo("https://127.0.0.1:1/elsewhere.zip"))} << QByteArrayList{""}
            << Pauses{} << statusText(302);
        // The declared length disagrees with the signed size, and asking again would not change
        // that, so it ends at once.
        QTest::newRow("content length one byte short, not retried")
            << FaultSteps{once(PackageFault::shortLength())} << QByteArrayList{""} << Pauses{} << lengthText;
        QTest::newRow("compressed") << FaultSteps{once(PackageFault::gzip())} << QByteArrayList{""} << Pauses{}
                                    << compressedText;
        // The signed size is a ceiling for the body too: one byte more fails the transfer.
        QTest::newRow("a byte past the signed size")
            << FaultSteps{once(PackageFault::extraBytes(1))} << QByteArrayList{""} << Pauses{} << tooLargeText;
        // The single pause belongs to the drop before it. The wrong range itself is not retried,
        // as writing its bytes at the resume offset would corrupt the file.
        QTest::newRow("resume answered with another range")
            << FaultSteps{once(PackageFault::dropAfter(mebibyte)), once(PackageFault::wrongContentRange(), mebibyte)}
            << QByteArrayList{"", fromHalf} << Pauses{250} << rangeMismatchText;
        QTest::newRow("compressed resume")
            << FaultSteps{once(PackageFault::dropAfter(mebibyte)), once(PackageFault::gzip(), mebibyte)}
            << QByteArrayList{"", fromHalf} << Pauses{250} << compressedText;
    }

    // Plays the faults of a row and compares what the client did with what the server saw.
    void transferFaultsAreRetriedOrFail()
    {
        QFETCH(FaultSteps, faults);
        QFETCH(QByteArrayList, ranges);
        QFETCH(Pauses, pauses);
        QFETCH(QString, outcome);
        UpdateDownload download({.size = twoMebibytes});
        download.script(faults);

        QCOMPARE(download.outcome(), outcome);
        QCOMPARE(download.ranges(), ranges);
        QCOMPARE(download.pauses, pauses);
        // Equal to the line above because in these rows nothing but the retry pauses moves the
        // clock.
        QCOMPARE(download.gapsAtServer(), pauses);
        // Proves that the faults of the row were really played; otherwise a row expecting success
        // could pass without meeting its fault.
        QCOMPARE(download.server.pendingFaults(), 0);
        // A failed download must clear its folder itself, as the caller gets no object to discard.
        if (outcome != downloaded)
            QCOMPARE(download.stagingFolders(), QStringList());
    }

    // `silences` lists the clock jumps over a silent server, not the short pauses between
    // attempts. Four silent attempts end with the timeout text, not the network one.
    void timeLimitsEndOrRetryATransfer_data()
    {
        QTest::addColumn<FaultSteps>("faults");
        QTest::addColumn<bool>("budgetGoneInFirstPause");
        QTest::addColumn<QByteArrayList>("ranges");
        QTest::addColumn<Pauses>("silences");
        QTest::addColumn<QString>("outcome");
        const FaultSteps stall{once(PackageFault::stall())};
        QTest::newRow("silent for 25 s, then the package")
            << stall << false << QByteArrayList{"", ""} << Pauses{25000} << downloaded;
        QTest::newRow("silent four times")
            << FaultSteps{{PackageFault::stall(), 4, std::nullopt}} << false << QByteArrayList{"", "", "", ""}
            << Pauses{25000, 25000, 25000, 25000} << timeoutText;
        // The 45 minutes count every attempt and pause of the download.
        QTest::newRow("45 minutes gone during a pause") << FaultSteps{once(PackageFault::dropAfter(mebibyte))} << true
                                                        << QByteArrayList{""} << Pauses{} << timeoutText;
    }

    void timeLimitsEndOrRetryATransfer()
    {
        QFETCH(FaultSteps, faults);
        QFETCH(bool, budgetGoneInFirstPause);
        QFETCH(QByteArrayList, ranges);
        QFETCH(Pauses, silences);
        QFETCH(QString, outcome);
        UpdateDownload download({.size = twoMebibytes});
        download.script(faults);
        // 300 ms of real time without an end or a pending retry pause counts as silence. This is
        // what lets drive() jump over the 25 s limit.
        download.jumpWhenQuietFor = 300ms;
        // Spends the whole budget while the retry is still waiting, so the expected list holds the
        // first request alone: no second one may be sent.
        if (budgetGoneInFirstPause)
            download.atFirstPause = [&] { download.clock.advance(std::chrono::minutes(45)); };

        QCOMPARE(download.outcome(), outcome);
        QCOMPARE(download.ranges(), ranges);
        QCOMPARE(download.jumps, silences);
        // The folder must be there exactly when the download succeeded. It outlives the result
        // object, which outcome() has already dropped.
        QCOMPARE(download.stagingFolders().isEmpty(), outcome != downloaded);
    }

    // When a resume is answered whole, the reported count has to start over with the file, or it
    // would climb past the package's size.
    void restartedTransferReportsProgressFromZero()
    {
        UpdateDownload download({.size = twoMebibytes});
        download.script({once(PackageFault::dropAfter(mebibyte)), once(PackageFault::ignoreRange(), mebibyte)});
        QCOMPARE(download.outcome(), downloaded);
        const qsizetype restart = download.progress.lastIndexOf(0);
        // Greater than 0, not merely found, because the entry before it is read next.
        QVERIFY(restart > 0);
        // The last report before the restart is the full amount received up to the drop.
        QCOMPARE(download.progress[restart - 1], mebibyte);
        QVERIFY(nonDecreasing(download.progress.mid(restart)));
    }

    // Sizes choose the kind of transfer: 64 mebibytes go as two halves, 4 as one request. In the
    // stalled row the half from byte 0 is silent while the other one still reports progress.
    void cancelStopsEveryTransferAndRemovesStaging_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<FaultSteps>("faults");
        QTest::addColumn<int>("requestsAtCancel"); // package requests once the cancel is due, -1: before the start
        QTest::newRow("before the download") << qint64(mebibyte) << FaultSteps{} << -1;
        QTest::newRow("during both halves") << 64 * mebibyte << FaultSteps{} << 2;
        QTest::newRow("during a whole-file transfer") << 4 * mebibyte << FaultSteps{} << 1;
        QTest::newRow("during a stalled half") << 64 * mebibyte << FaultSteps{once(PackageFault::stall(), 0)} << 2;
        QTest::newRow("during a retry pause")
            << qint64(mebibyte) << FaultSteps{once(PackageFault::dropAfter(1000))} << 1;
    }

    // Waits until the download is in the state the row names, cancels it, and checks that nothing
    // goes on afterwards.
    void cancelStopsEveryTransferAndRemovesStaging()
    {
        QFETCH(qint64, size);
        QFETCH(FaultSteps, faults);
        QFETCH(int, requestsAtCancel);
        UpdateDownload download({.size = size});
        download.script(faults);
        // Cancelled before start(), so the download finds the cancellation already set.
        if (requestsAtCancel < 0)
            download.cancellation->cancel();
        Started<DownloadedSoftwareUpdate> started(download.start());
        if (requestsAtCancel > 0) {
            // The row with a retry pause is recognised by its drop fault. It has to wait for the
            // pause timer, since progress alone would also be true before the connection drops.
            const bool paused = !faults.isEmpty() && faults.first().fault.kind == PackageFault::Kind::drop;
            QVERIFY(spinUntil([&] {
                const bool asked = download.server.requestsTo(download.packagePath()).size() == requestsAtCancel;
                // Progress shows that bytes are flowing, and the unfinished task that there is
                // still something to cancel.
                return paused ? asked && download.pauseDue().has_value()
                              : asked && !download.progress.isEmpty() && !started.finished();
            }));
            download.cancellation->cancel();
        }
        // Taken after the cancel, as the number that must no longer grow.
        const qsizetype asked = download.server.requestsTo(download.packagePath()).size();
        // Whatever was due later (a retry pause) finds the download
        // cancelled: no request after the cancel, no connection left open,
        // no staging folder.
        download.clock.advance(1s);
        QCOMPARE(failureOf<SoftwareUpdateFailure>(started.done.take()), cancelledText);
        runEventsFor(200ms);
        QCOMPARE(download.server.requestsTo(download.packagePath()).size(), asked);
        QVERIFY(spinUntil([&] { return download.server.openConnectionCount() == 0; }));
        QCOMPARE(download.stagingFolders(), QStringList());
        if (requestsAtCancel < 0)
            QVERIFY(!QFileInfo::exists(download.updatesFolder()));
        // Harmless once the download has ended.
        download.cancellation->cancel();
    }

    // Both rows receive the full number of bytes' worth of package offers and still must fail: one
    // on the digest, the other on the age of the metadata.
    void wrongPackageOrExpiryLeavesNoStaging_data()
    {
        QTest::addColumn<bool>("otherBytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("same size, other bytes") << true << digestText;
        QTest::newRow("metadata expired while downloading") << false << releaseExpiredText;
    }

    void wrongPackageOrExpiryLeavesNoStaging()
    {
        QFETCH(bool, otherBytes);
        QFETCH(QString, text);
        // One hour after the manual clock's start, so the release is still valid when the
        // constructor checks it.
        const QDateTime expiry = ManualClock().now().addSecs(3600);
        UpdateDownload download({.size = twoMebibytes, .expiresAt = expiry});
        if (otherBytes) {
            // The same address now serves a package of another seed.
            download.server.publish({.size = twoMebibytes, .seed = 2, .expiresAt = expiry});
        } else {
            // The drop creates the retry pause in which the callback sets the time to the expiry.
            // The release had been accepted before, so the download must look at the expiry again
            // by itself.
            download.server.scriptFault(PackageFault::dropAfter(mebibyte));
            download.atFirstPause = [&] { download.clock.setNow(expiry); };
        }
        QCOMPARE(download.outcome(), text);
        QCOMPARE(download.stagingFolders(), QStringList());
    }

    // A new download may clear out old folders, but not one holding a finished package or one
    // still being filled by this process.
    void laterDownloadKeepsTheFoldersThisProcessOwns()
    {
        UpdateDownload download({.size = 16 * mebibyte});
        const DownloadedSoftwareUpdate first = download.drive(download.start());
        // A download in flight, one half held by a stalled transfer.
        const auto stalledCancellation = std::make_shared<SoftwareUpdateDownloadCancellation>();
        // Bound to offset 0 and scripted after the first download, so it catches the first half of
        // the second one.
        download.server.scriptFault(PackageFault::stall(), 1, 0);
        Started<DownloadedSoftwareUpdate> stalled(download.client.download(download.release, download.storage.path(),
                                                                           stalledCancellation, [](qint64, qint64) {}));
        QVERIFY(spinUntil([&] { return download.stagingFolders().size() == 2; }));
        // Both halves of the held download have reached the server, so the
        // stall went to its first half and not to the next download's.
        QVERIFY(spinUntil([&] { return download.server.requestsTo(download.packagePath()).size() == 4; }));

        download.cancellation = std::make_shared<SoftwareUpdateDownloadCancellation>();
        const DownloadedSoftwareUpdate third = download.drive(download.start());
        // The finished one, the one in flight and the new one.
        QCOMPARE(download.stagingFolders().size(), 3);
        QCOMPARE(sha256OfFile(first.package()), download.release.sha256());
        // It is still waiting because drive() advances for retry pauses only here, and with none
        // due the clock never reaches the 25 s limit.
        QVERIFY(!stalled.finished());

        stalledCancellation->cancel();
        QCOMPARE(failureOf<SoftwareUpdateFailure>(stalled.done.take()), cancelledText);
        runTask(first.discard());
        runTask(third.discard());
        QCOMPARE(download.stagingFolders(), QStringList());
    }

    // The counterpart of the test above: a folder whose process is gone must be removed by the
    // next download.
    void killedDownloadsFolderIsRemovedByTheNextDownload()
    {
        UpdateDownload download({.size = 4 * mebibyte}, QDateTime::currentDateTimeUtc());
        // The first request drops after one mebibyte and the resume from there stalls, which holds
        // the child at a known point with a known amount written.
        download.server.scriptFault(PackageFault::dropAfter(mebibyte));
        download.server.scriptFault(PackageFault::stall(), 1, mebibyte);
        QString abandoned;
        const QString output = runChild({download.server.origin(), download.storage.path()}, [&](QProcess &child) {
            // Killed while it waits on the stalled resume, with the
            // first megabyte on disk.
            spinUntil([&] { return download.server.requestsTo(download.packagePath()).size() == 2; }, 30s);
            const QStringList folders = download.stagingFolders();
            if (!folders.isEmpty())
                abandoned = QDir(download.updatesFolder()).filePath(folders.first());
            child.kill();
            child.waitForFinished();
        });
        // Empty output shows that the child was killed before it could report an end of its own.
        QCOMPARE(output, QString());
        QVERIFY(!abandoned.isEmpty());
        // The bytes received before the drop must be in the part file by the time the resume is
        // requested.
        QCOMPARE(QFileInfo(abandoned + QStringLiteral("/download.part")).size(), mebibyte);

        const DownloadedSoftwareUpdate update = download.drive(download.start());
        // The single folder left is the new download's, so the old one went without anyone calling
        // discard().
        QCOMPARE(download.stagingFolders(), QStringList{QDir(update.stagingDirectory()).dirName()});
        QVERIFY(!QFileInfo::exists(abandoned));
        runTask(update.discard());
    }

    // The limit is hit in both ways of writing the file: 2 mebibytes go as one transfer, 16 as two
    // halves.
    void fullDiskFailsWithTheSaveText_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("whole-file transfer") << twoMebibytes;
        QTest::newRow("two halves") << 16 * mebibyte;
    }

    void fullDiskFailsWithTheSaveText()
    {
        QFETCH(qint64, size);
        UpdateDownload download({.size = size}, QDateTime::currentDateTimeUtc());
        // The child may write no file past one megabyte: its disk is full there.
        const QString output = runChild({download.server.origin(), download.storage.path(), QString::number(mebibyte)});
        QCOMPARE(output, QStringLiteral("failed ") + saveFailedText);
        QCOMPARE(download.stagingFolders(), QStringList());
        // Shows that the child got as far as asking for the package, so the failure did not come
        // before the transfer.
        QVERIFY(!download.server.requestsTo(download.packagePath()).isEmpty());
    }

    // The package must be streamed to disk: 256 mebibytes may raise resident memory by 16 at most,
    // a sixteenth of the size.
    void largeDownloadKeepsResidentMemoryFlat()
    {
        if (!residentSizeIsOurs)
            QSKIP("AddressSanitizer's quarantine keeps freed memory resident");
        // The first download of the process: it also starts the workers and
        // meets an allocator that holds nothing yet.
        UpdateDownload download({.size = 256 * mebibyte});
        // Taken after the release was published and checked, so memory used for that is not
        // counted as growth.
        const qint64 before = residentBytes();
        qint64 most = 0;
        qint64 sampledAt = 0;
        Started<DownloadedSoftwareUpdate> started(download.client.download(
            download.release, download.storage.path(), download.cancellation, [&](qint64 received, qint64) {
                // Measures once per 4 mebibytes received, at most 64 times for this size, so the
                // sampling itself costs little.
                if (received - sampledAt < 4 * mebibyte)
                    return;
                sampledAt = received;
                most = std::max(most, residentBytes() - before);
            }));
        // Waits directly instead of using drive(), whose limit is 60 s. No faults are scripted, so
        // no retry pause needs the clock moved.
        QVERIFY(spinUntil([&] { return started.finished(); }, 120s));
        const DownloadedSoftwareUpdate update = runTask(started.done.take());
        // One more sample at the end, for growth after the last one taken during the transfer.
        most = std::max(most, residentBytes() - before);
        QVERIFY2(most <= 16 * mebibyte, qPrintable(QStringLiteral("grew by %1 bytes").arg(most)));
        QCOMPARE(QFileInfo(update.package()).size(), 256 * mebibyte);
        runTask(update.discard());
    }
};

// Gives the tests an event loop without a GUI. The moc file is included here because the test
// class is declared in this source file.
QTEST_GUILESS_MAIN(SoftwareUpdateDownloadTest)
#include "test_software_update_download.moc"
