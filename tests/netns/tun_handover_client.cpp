// A client of the TUN hand-over in the namespace suite, in both of its roles,
// each signed in to a controller of its own as "alice", with "n1" behind the
// veth link:
//
//   tavrin_tun_handover_client LAUNCHER
//     the client without the rights: drops CAP_NET_ADMIN, takes the
//     session's lock and switches TUN on, which asks its elevation channel
//     for the hand-over; LAUNCHER (the stand-in) runs this program again as
//     the copy, and as the namespace's root regains the capability on that
//     exec, the copy holds it as pkexec's would. Closed by the channel, the
//     client disconnects and ends with code 0.
//   tavrin_tun_handover_client --enable-tun-after-uac --wait-for-client=ID:TIME
//     the copy: waits for the client, takes the lock, starts in the mode the
//     switches ask for, connects to "n1" and holds the connection until the
//     file TAVRIN_HANDOVER_RELEASE exists; then it disconnects and ends with
//     code 0, or 1 when the wait, the lock or the connect failed.
//
// Both append their steps to TAVRIN_HANDOVER_LOG, one line each:
//   "client elevated 0|1", "client handed-over", "client ended",
//   "copy elevated 0|1", "copy locked", "copy mode N",
//   "copy connected ADAPTER EXIT VERIFIED INTERFACE" (the adapter, the exit
//   the probe saw, 1 when it is the grant's, the link the node's outbound is
//   bound to), "copy failed NOTICE", "copy disconnected", "copy ended CODE".

#include "namespace_world.h"

#include <elevation_channel.h>
#include <previous_client.h>
#include <single_instance.h>

#include <app_state/vpn_state.h>
#include <core/network/system_tun_guard.h>
#include <platform/elevation.h>
#include <support/detached.h>
#include <support/method_channel.h>

#include <core_rig.h>
#include <real_work_pause.h>
#include <run_task.h>
#include <scripted_controller.h>
#include <signed_in_client.h>
#include <test_ca.h>

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

void say(const QString &line)
{
    QFile log(qEnvironmentVariable("TAVRIN_HANDOVER_LOG"));
    if (log.open(QIODevice::Append))
        log.write((line + u'\n').toUtf8());
}

// Takes CAP_NET_ADMIN out of every set of this process, so that only an exec
// as the namespace's root gives it back.
bool dropNetworkAdministration()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1U << (CAP_NET_ADMIN % 32);
    auto &word = data[CAP_NET_ADMIN / 32];
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A signed-in client whose driver runs the stand-in core in this namespace
// under the namespace's guard, which asks `host` for the hand-over.
struct HandoverWorld {
    ScriptedController controller;
    std::optional<CoreRig> rig;
    std::unique_ptr<FakeNode> node;
    std::shared_ptr<SystemTunGuard> guard;
    SignedInClient client;

    HandoverWorld(BinaryMessenger &host, bool tunAfterElevation)
        : guard(guardAsking(host)),
          client(
              controller, LifecycleState::hidden, SignedInClient::Start::later,
              [this](ManualClock &clock) {
                  rig.emplace(clock);
                  node = nodeInItsNamespace(*rig);
                  return namespaceDriver(*rig, guard);
              },
              [this](VpnStateDependencies &dependencies) { dependencies.tunGuard = guard; }, tunAfterElevation)
    {
        controller.addAccount(signInUser, signInPassword);
        controller.catalog = {{"items", {{{"id", "n1"}, {"name", "n1"}, {"country", "US"}, {"can_connect", true}}}}};
        controller.grantExpiry = client.clock.now().addSecs(3600);
        controller.shapeGrant = [this](const QString &, ScriptedController::Json &grant) {
            grant["host"] = "10.77.0.2";
            grant["port"] = node->port();
            grant["uuid"] = node->key().toStdString();
            grant["expected_egress_ip"] = node->exitAddress().toStdString();
            grant["expected_country_code"] = "US";
        };
        runTask(client.state->initialize());
        client.signIn();
    }

    static std::shared_ptr<SystemTunGuard> guardAsking(BinaryMessenger &host)
    {
        TunGuardSeams seams = namespaceGuardSeams(systemClock());
        seams.relaunchForTun = hostElevationRequest(host);
        seams.canAskForRights = true;
        return std::make_shared<SystemTunGuard>(std::move(seams));
    }

    VpnState &state() { return *client.state; }

    // Runs the event loop, moving the client's clock on, until `done` settles.
    void runUntilSettled(const Completion<void> &done)
    {
        for (int step = 0; step < 3000 && !done.isSettled(); ++step) {
            letRealWorkRun(20ms);
            client.clock.advance(100ms);
        }
    }
};

// The link the node's outbound of the last start is bound to.
QString boundInterface(const CoreRig &rig)
{
    const auto configuration =
        nlohmann::json::parse(rig.script.records().last().standardInput.toStdString(), nullptr, false);
    for (const auto &outbound : configuration.value("outbounds", nlohmann::json::array())) {
        if (outbound.value("protocol", std::string()) == "vless")
            return QString::fromStdString(outbound["streamSettings"]["sockopt"].value("interface", std::string()));
    }
    return {};
}

int runClient(const QString &launcher)
{
    const bool dropped = dropNetworkAdministration();
    say(QStringLiteral("client elevated %1").arg(int(platform::isElevated())));
    host::InstanceLock lock;
    if (!dropped || host::claimSingleInstance(lock))
        return 1;
    BinaryMessenger messenger;
    HandoverWorld world(messenger, false);
    host::ElevationChannel elevation(
        messenger,
        [&] {
            return host::ElevationTarget{QCoreApplication::applicationFilePath(), launcher, 0};
        },
        [&] {
            say(QStringLiteral("client handed-over"));
            // As the window's exit does: disconnect, then end a while later,
            // so the copy's wait is a real one.
            runDetached(world.state().disconnect(), [](std::exception_ptr) { QCoreApplication::exit(4); });
            QTimer::singleShot(1000, [] { QCoreApplication::exit(0); });
        });
    QTimer::singleShot(0, [&] {
        runDetached(world.state().setWindowsTun(true), [](std::exception_ptr) { QCoreApplication::exit(4); });
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    const int code = QCoreApplication::exec();
    say(QStringLiteral("client ended"));
    return code;
}

// Holds the connection until the test lets it go.
void holdUntilReleased()
{
    const QString release = qEnvironmentVariable("TAVRIN_HANDOVER_RELEASE");
    for (int step = 0; step < 3000 && !QFile::exists(release); ++step)
        QTest::qWait(10);
}

int runCopy(const QStringList &arguments)
{
    say(QStringLiteral("copy elevated %1").arg(int(platform::isElevated())));
    if (!host::waitForPreviousClient(arguments))
        return 1;
    host::InstanceLock lock;
    if (host::claimSingleInstance(lock))
        return 1;
    say(QStringLiteral("copy locked"));
    BinaryMessenger messenger;
    HandoverWorld world(messenger, arguments.contains(host::enableTunSwitch));
    VpnState &state = world.state();
    say(QStringLiteral("copy mode %1").arg(int(state.connection().mode())));
    world.runUntilSettled(startTask(state.connect(state.catalog().nodes().value(0))));
    const auto &evidence = state.connection().evidence();
    if (state.connection().phase() != ConnectionPhase::connected || !evidence) {
        say(QStringLiteral("copy failed ") + state.notice().value_or(QString()));
        return 1;
    }
    say(QStringLiteral("copy connected %1 %2 %3 %4")
            .arg(configuredAdapter(*world.rig), evidence->exitAddress())
            .arg(int(evidence->verified()))
            .arg(boundInterface(*world.rig)));
    holdUntilReleased();
    world.runUntilSettled(startTask(state.disconnect()));
    say(QStringLiteral("copy disconnected"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    trustTestCertificateAuthority();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool copy = !arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"));
    if (!copy && arguments.size() != 1)
        return 2;
    const int code = copy ? runCopy(arguments) : runClient(arguments.first());
    if (copy)
        say(QStringLiteral("copy ended %1").arg(code));
    return code;
}
