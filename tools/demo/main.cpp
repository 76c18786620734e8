// The demo: the client of a TAVRIN_DEMO build against a whole service on
// loopback, with nothing outside this machine and none of the user's folders
// touched.
//
//   tavrin_demo [--nodes N] [client arguments...]
//   tavrin_demo --check-update
//
// Serves the controller at the build's origin (three accounts, a catalog of
// N nodes, thirty by default), the fake nodes and probe endpoints behind
// them, places the stand-in core beside the client (the build did) and keeps
// the client's storage, session key and registry stand-in below the build's
// demo-home folder, emptied at every start. Prints the accounts, starts the
// client and ends when the client's window closes. The service also
// publishes a newer release of the client, signed with the demo key; with
// --check-update the demo checks for it and downloads it as the client's
// update would, prints what it got and ends.

#include "demo_installation.h"
#include "demo_service.h"
#include "demo_setup.h"
#include "demo_update_journal.h"
#include "traffic_pump.h"

#include <model/failures/software_update_failure.h>
#include <support/http_client.h>
#include <update/software_update_client.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <sys/prctl.h>

#include <csignal>
#include <iostream>

using namespace tavrin;

namespace {

struct Options {
    int nodeCount = 30;
    bool checkUpdate = false;
    QStringList clientArguments;
};

Options parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (arguments.at(index) == QLatin1String("--check-update")) {
            options.checkUpdate = true;
            continue;
        }
        if (arguments.at(index) != QLatin1String("--nodes")) {
            options.clientArguments << arguments.at(index);
            continue;
        }
        bool ok = false;
        options.nodeCount = ++index < arguments.size() ? arguments.at(index).toInt(&ok) : 0;
        if (!ok || options.nodeCount < 1 || options.nodeCount > 100000)
            throw std::invalid_argument("--nodes takes a count from 1 to 100000");
    }
    return options;
}

void printWelcome(const demo::DemoService &service, const QString &home)
{
    const demo::DemoCatalog &catalog = service.catalog();
    std::cout << "Tavrin demo: controller " << service.controllerOrigin().toStdString() << ", " << catalog.items.size()
              << " nodes (\"" << catalog.deniedNode.toStdString() << "\" not authorised, \""
              << catalog.refusingNode.toStdString() << "\" and \"" << catalog.rejectingNode.toStdString()
              << "\" fail), storage in " << home.toStdString() << "\n\nAccounts (user name / password):\n";
    for (const demo::DemoAccount &account : service.accounts()) {
        std::cout << "  " << account.username.toStdString() << " / " << account.password.toStdString() << "    "
                  << account.description.toStdString() << "\n";
    }
    std::cout << "\nClosing the client's window ends the demo." << std::endl;
}

// Ends the demo with `code` once no client runs: a client that handed over
// to its update's relaunch step lives on as the version that step started.
void endAfterTheLastClient(const demo::DemoService &service, int code, bool told = false)
{
    const demo::DemoUpdateJournal journal(service.updateJournalPath());
    if (!journal.relaunchedClientRunning()) {
        QCoreApplication::exit(code);
        return;
    }
    if (!told)
        std::cout << "The client is installing its update and restarting; the new version writes to "
                  << service.clientEnvironment({}).value(QStringLiteral("TAVRIN_DEMO_CLIENT_LOG")).toStdString()
                  << std::endl;
    QTimer::singleShot(200, qApp, [&service, code] { endAfterTheLastClient(service, code, true); });
}

// The first client goes with the demo, however the demo ends.
void startClient(QProcess &client, const demo::DemoService &service, const QString &installation,
                 const QStringList &arguments)
{
    client.setProgram(demo::clientProgramIn(installation));
    client.setWorkingDirectory(installation);
    client.setArguments(arguments);
    client.setProcessEnvironment(service.clientEnvironment(QProcessEnvironment::systemEnvironment()));
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QObject::connect(&client, &QProcess::finished, qApp,
                     [&service](int code) { endAfterTheLastClient(service, code); });
    QObject::connect(&client, &QProcess::errorOccurred, qApp, [&client](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            std::cerr << "cannot start the client " << client.program().toStdString() << "\n";
            QCoreApplication::exit(1);
        }
    });
    client.start();
}

// The update as the client fetches it, with the build's origin, key and
// version, downloaded into `storage`; ends the demo when done.
QCoro::Task<void> checkAndDownloadUpdate(QString storage)
{
    // The client in the demo build trusts the demo CA; so does this one.
    HttpClient::trustBuildAuthority();
    SoftwareUpdateClient updates(systemClock());
    try {
        const auto release = co_await updates.check();
        if (!release) {
            std::cout << "no update offered" << std::endl;
            QCoreApplication::exit(0);
            co_return;
        }
        std::cout << "offered " << release->version().toStdString() << " (" << release->size()
                  << " bytes): " << release->notes().toStdString() << std::endl;
        const DownloadedSoftwareUpdate update = co_await updates.download(
            *release, storage, std::make_shared<SoftwareUpdateDownloadCancellation>(), [](qint64, qint64) {});
        std::cout << "downloaded and verified " << update.package().toStdString() << std::endl;
        QCoreApplication::exit(0);
    } catch (const SoftwareUpdateFailure &failure) {
        std::cout << "update failed: " << failure.message.toStdString() << std::endl;
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    try {
        const Options options = parse(QCoreApplication::arguments());
        demo::adoptDemoMaterial();
        const QString home = demo::freshDemoHome(QStringLiteral(TAVRIN_DEMO_HOME));
        demo::DemoService service(options.nodeCount, home, TAVRIN_DEMO_PORT);
        demo::TrafficPump pump([&service] { return service.coreRecords(); });
        if (options.checkUpdate) {
            const QString storage = QDir(home).filePath(QStringLiteral("update-check"));
            QTimer::singleShot(0, [storage] { checkAndDownloadUpdate(storage); });
            return QCoreApplication::exec();
        }
        const QString installation = demo::installDemoClient(home);
        printWelcome(service, home);
        QProcess client;
        startClient(client, service, installation, options.clientArguments);
        return QCoreApplication::exec();
    } catch (const std::exception &failure) {
        std::cerr << "tavrin_demo: " << failure.what() << "\n";
        return 1;
    }
}
