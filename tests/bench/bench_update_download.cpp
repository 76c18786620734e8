// What downloading and verifying an update costs on this machine: a 256 MiB
// package over loopback TLS from the release server (on a thread of its own,
// sending bodies from threads of their own), fetched as two halves written in
// place and as one whole-file transfer, against `curl -o` of
// the same address in the same run; its SHA-256 against `openssl dgst
// -sha256` of the same file; and the longest stall of the event loop over a
// whole download with its verification.
// Run in an optimised build on a quiet machine (see README.md):
//   cmake --preset bench && cmake --build --preset bench --target bench_update_download
//   build/bench/tests/bench/bench_update_download
// It fails (non-zero exit) when a figure misses its bound.
#include "bench_figures.h"

#include <release_server.h>
#include <run_task.h>
#include <server_thread.h>
#include <test_ca.h>
#include <test_signer.h>

#include <update/package_transfer.h>
#include <update/package_verification.h>
#include <update/software_update_client.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 packageBytes256 = 256LL * 1024 * 1024;
constexpr int runs = 5;
constexpr double splitRatioBound = 1.0;
constexpr double digestRatioBound = 0.9;
constexpr double stallBoundMs = 16;

// Every contender starts with no dirty pages waiting for the disk: the
// writes of the one before would otherwise throttle its writes.
void settleDisk()
{
    ::sync();
}

// The milliseconds `program` takes to run to its end; negative when it
// fails.
double runProgram(const QString &program, const QStringList &arguments)
{
    settleDisk();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return elapsedMs(timer);
}

// The milliseconds the task `start` makes takes to its end; a task runs
// from the moment it is made, so the timer starts first.
double runTaskTimed(const std::function<QCoro::Task<void>()> &start)
{
    settleDisk();
    QElapsedTimer timer;
    timer.start();
    runTask(start(), 120s);
    return elapsedMs(timer);
}

} // namespace

class UpdateDownloadBenchmark : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void packageOverLoopbackTls()
    {
        ReleaseServer server;
        server.publish({.size = packageBytes256});
        const QString origin = server.origin();
        ServerThread servers;
        servers.host(server);
        SoftwareUpdateClient client(systemClock(), origin, TestSigner::publicKeyText(), QStringLiteral("0.4.17+44"));
        const auto offered = runTask(client.check());
        QVERIFY(offered);
        const SoftwareUpdateRelease release = *offered;

        QTemporaryDir scratch;
        const QString caFile = scratch.filePath(QStringLiteral("ca.pem"));
        QFile ca(caFile);
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.write(TestCertificateAuthority::instance().ca.toPem());
        ca.close();
        const QString file = scratch.filePath(QStringLiteral("package"));

        Figures split, whole, curl, digest, openssl, stall, flow;
        for (int run = 0; run < runs; ++run) {
            curl.values << runProgram(QStringLiteral("curl"),
                                      {QStringLiteral("-sS"), QStringLiteral("--cacert"), caFile, QStringLiteral("-o"),
                                       file, release.url().toString()});
            openssl.values << runProgram(QStringLiteral("openssl"),
                                         {QStringLiteral("dgst"), QStringLiteral("-sha256"), file});
            QFile::remove(file);

            auto cancellation = std::make_shared<SoftwareUpdateDownloadCancellation>();
            split.values << runTaskTimed([&] {
                return downloadArtifact(
                    systemClock(), release, file, [](qint64, qint64) {}, cancellation);
            });
            digest.values << runTaskTimed([&] { return verifySoftwareUpdateFile(file, release); });
            QFile::remove(file);

            const auto attempt = std::make_shared<DownloadAttempt>(systemClock(), systemClock().elapsed());
            whole.values << runTaskTimed([&] {
                return downloadPart(
                    release, file, attempt, 0, release.size(), [](qint64) {}, false);
            });
            QFile::remove(file);

            // The whole flow as the client runs it, with the event loop
            // watched throughout.
            QTemporaryDir storage;
            settleDisk();
            StallMeter meter;
            QElapsedTimer flowTimer;
            flowTimer.start();
            const DownloadedSoftwareUpdate update =
                runTask(client.download(release, storage.path(), cancellation, [](qint64, qint64) {}), 120s);
            flow.values << elapsedMs(flowTimer);
            stall.values << meter.longestMs();
            runTask(update.discard());
        }

        const double splitRatio = curl.at(0.5) / split.at(0.5);
        const double digestRatio = openssl.at(0.5) / digest.at(0.5);
        qInfo("update download, a 256 MiB package over loopback TLS, %d runs:", runs);
        qInfo("  %-44s %8s %8s %8s", "", "median", "p95", "max");
        printRow("two halves in place, ms", split);
        printRow("one whole-file transfer, ms", whole);
        printRow("curl -o, ms", curl);
        printRow("the client's download: halves, SHA-256, ms", flow);
        printRow("SHA-256 on a worker, ms", digest);
        printRow("openssl dgst -sha256, ms", openssl);
        printRow("longest event-loop stall, ms (<= 16)", stall);
        qInfo("  %-44s %8.2f", "curl / two halves (>= 1.0)", splitRatio);
        qInfo("  %-44s %8.2f", "curl / whole file", curl.at(0.5) / whole.at(0.5));
        qInfo("  %-44s %8.2f", "openssl / SHA-256 (>= 0.9)", digestRatio);
        QVERIFY(curl.at(1.0) > 0 && openssl.at(1.0) > 0);
        QVERIFY(splitRatio >= splitRatioBound);
        QVERIFY(digestRatio >= digestRatioBound);
        QVERIFY(stall.at(1.0) <= stallBoundMs);
    }
};

QTEST_GUILESS_MAIN(UpdateDownloadBenchmark)
#include "bench_update_download.moc"
