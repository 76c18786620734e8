#pragma once

#include "fake_lifecycle_binding.h"
#include "fake_session_protection.h"
#include "run_task.h"
#include "scripted_controller.h"
#include "test_signer.h"

#include "manual_clock.h"
#include <app_state/vpn_state.h>

#include <QTemporaryDir>

#include <memory>

namespace tavrin::test {

// The account SignedInClient::signIn signs in with.
inline const QString signInUser = QStringLiteral("alice");
inline const QString signInPassword = QStringLiteral("pw");

// What a test of the client state starts from: the client's storage in
// `storage`, and a fresh controller that holds the account signIn() uses.
inline std::unique_ptr<ScriptedController> freshController(const QTemporaryDir &storage)
{
    qputenv("LOCALAPPDATA", storage.path().toUtf8());
    auto controller = std::make_unique<ScriptedController>();
    controller->addAccount(signInUser, signInPassword);
    return controller;
}

// A VpnState on a manual clock talking to a scripted controller, started
// and, when asked, signed in as the controller's "alice".
struct SignedInClient {
    ManualClock clock;
    FakeLifecycleBinding binding;
    FakeSessionProtection protection;
    std::unique_ptr<VpnState> state;

    enum class Start { now, later };
    // Makes the core driver on the client's clock; the system's when empty.
    using CoreFactory = std::function<std::unique_ptr<DesktopXray>(ManualClock &)>;

    // Changes what the state is built with, after the choices above.
    using Adjust = std::function<void(VpnStateDependencies &)>;

    // `tunAfterElevation` is the host's TUN-after-elevation switch.
    explicit SignedInClient(ScriptedController &controller, LifecycleState lifecycle = LifecycleState::resumed,
                            Start start = Start::now, CoreFactory core = {}, Adjust adjust = {},
                            bool tunAfterElevation = false)
        : binding(lifecycle)
    {
        VpnStateDependencies dependencies;
        dependencies.clock = &clock;
        dependencies.lifecycleBinding = [this] { return &binding; };
        dependencies.controllerOrigin = controller.origin();
        dependencies.verificationKey = TestSigner::publicKeyText();
        dependencies.sessionProtection = &protection;
        if (core)
            dependencies.coreFactory = [this, core](DesktopXray::RoutingPolicySource) { return core(clock); };
        if (adjust)
            adjust(dependencies);
        state = std::make_unique<VpnState>(tunAfterElevation, std::move(dependencies));
        if (start == Start::now)
            runTask(state->initialize());
    }

    void signIn(bool remember = false) { runTask(state->login(signInUser, signInPassword, remember)); }
};

} // namespace tavrin::test
