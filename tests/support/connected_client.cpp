// A client for the crash tests, a program of its own so that a test can kill
// it outright, as a crash or the task manager would.
//
//   tavrin_connected_client localProxy|systemProxy|pac
//     Builds the loopback world of CoreRig in-process and connects through
//     it in that mode. The system proxy writer is the one the client builds
//     for itself: reg.exe below SystemRoot, the journal below LOCALAPPDATA,
//     both from the environment the test started it with. Prints
//     "core <pid>" once the core runs and "connected <pid>" once connected;
//     a line "stop" on standard input then disconnects and prints "stopped".
//   tavrin_connected_client measuring
//     Tests the rig's node in an isolated core instance, with a download the
//     probe endpoint sends slowly, and prints "instance <pid>" while that
//     instance runs; then it waits to be killed.
//   tavrin_connected_client recover
//     The client's next start: initializes a client state wired as in
//     production (with the test signer's key), prints "notice <text>" (the
//     text empty when there is none) and ends.
//
// A failure prints "failed <text>" and ends with exit code 1.

#include <core_rig.h>
#include <test_ca.h>
#include <test_signer.h>

#include <app_state/vpn_state.h>
#include <model/failures/core_failure.h>
#include <support/completion.h>
#include <support/detached.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

using namespace tavrin;

namespace {

void say(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Resolves once standard input brings the line "stop".
QCoro::Task<void> stopRequested()
{
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray received;
    Completion<void> asked;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            notifier.setEnabled(false); // the test closed it: wait to be killed
            return;
        }
        received.append(buffer, count);
        if (received.contains("stop\n"))
            asked.resolve();
    });
    co_await asked.wait();
}

QCoro::Task<void> connectAndStay(ConnectionMode mode)
{
    test::trustTestCertificateAuthority();
    test::CoreRig rig(systemClock());
    auto seams = rig.seams();
    seams.systemProxy = CoreDriverSeams::system().systemProxy;
    DesktopXray driver([&rig] { return rig.policy; }, std::move(seams));
    const auto reportCore = [&rig](ConnectionPhase phase) {
        if (phase == ConnectionPhase::verifying)
            say(QStringLiteral("core %1").arg(rig.lastCorePid()));
    };
    co_await driver.connect(rig.grant(), mode, reportCore);
    say(QStringLiteral("connected %1").arg(rig.lastCorePid()));
    co_await stopRequested();
    co_await driver.stop();
    say(QStringLiteral("stopped"));
}

QCoro::Task<void> measureAndStay()
{
    test::trustTestCertificateAuthority();
    test::CoreRig rig(systemClock());
    rig.probes.downloadRateByExit.insert(rig.node.exitAddress(), 1024); // far beyond any wait of the test
    DesktopXray driver([&rig] { return rig.policy; }, rig.seams());
    bool sampled = false;
    auto measuring = driver.measureNode(
        rig.grant(),
        [&](double) {
            if (!std::exchange(sampled, true))
                say(QStringLiteral("instance %1").arg(rig.lastCorePid()));
        },
        false, true);
    co_await std::move(measuring);
}

QCoro::Task<void> startOnce()
{
    // A build with a verification key, as a released one has; without it
    // the login restore would speak over the recovery's notice.
    VpnStateDependencies dependencies;
    dependencies.verificationKey = test::TestSigner::publicKeyText();
    VpnState state(false, std::move(dependencies));
    co_await state.initialize();
    say(QStringLiteral("notice ") + state.notice().value_or(QString()));
}

QCoro::Task<void> run(QString mode)
{
    if (mode == QLatin1String("recover"))
        co_await startOnce();
    else if (mode == QLatin1String("measuring"))
        co_await measureAndStay();
    else if (mode == QLatin1String("localProxy"))
        co_await connectAndStay(ConnectionMode::localProxy);
    else if (mode == QLatin1String("systemProxy"))
        co_await connectAndStay(ConnectionMode::systemProxy);
    else if (mode == QLatin1String("pac"))
        co_await connectAndStay(ConnectionMode::pac);
    else
        throw CoreFailure(QStringLiteral("unknown mode ") + mode);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString mode = application.arguments().value(1);
    QTimer::singleShot(0, [mode] {
        runDetached(run(mode), [](std::exception_ptr failure) {
            say(QStringLiteral("failed ") + VpnState::failureText(failure));
            QCoreApplication::exit(1);
        });
    });
    return application.exec();
}
