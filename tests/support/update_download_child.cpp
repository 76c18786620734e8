// A client that downloads an update in a process of its own, so that a test
// can kill it mid-download as a crash would, or give it a full disk.
//
//   tavrin_update_download_child <origin> <storage directory> [file size limit]
//     Checks <origin> for a release (trusting the certificate authority whose
//     PEM is in TAVRIN_TEST_CA_PEM and the release key in
//     TAVRIN_TEST_RELEASE_KEY, both the starting test's own) and downloads it into <storage directory>. With a limit,
//     no file of the process may grow past that many bytes, as on a full
//     disk. Prints "downloaded <package>" or "failed <text>" and ends.

#include <model/failures/software_update_failure.h>
#include <support/http_client.h>
#include <update/software_update_client.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

using namespace tavrin;

namespace {

void limitFileSize(rlim_t bytes)
{
    // Past the limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

QCoro::Task<void> checkAndDownload(SoftwareUpdateClient &client, QString storage)
{
    try {
        const auto release = co_await client.check();
        if (!release)
            throw SoftwareUpdateFailure(QStringLiteral("no update"));
        const DownloadedSoftwareUpdate update = co_await client.download(
            *release, storage, std::make_shared<SoftwareUpdateDownloadCancellation>(), [](qint64, qint64) {});
        std::printf("downloaded %s\n", qPrintable(update.package()));
    } catch (const SoftwareUpdateFailure &failure) {
        std::printf("failed %s\n", failure.message.toUtf8().constData());
    }
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3)
        return 2;
    if (arguments.size() > 3)
        limitFileSize(arguments[3].toULongLong());
    HttpClient::trustAuthorityForTests(qgetenv("TAVRIN_TEST_CA_PEM"));
    SoftwareUpdateClient client(systemClock(), arguments[1], QString::fromLatin1(qgetenv("TAVRIN_TEST_RELEASE_KEY")),
                                QStringLiteral("0.4.17+44"));
    QTimer::singleShot(0, [&client, storage = arguments[2]] { checkAndDownload(client, storage); });
    return application.exec();
}
