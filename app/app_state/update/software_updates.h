#pragma once

#include <app_state/lifecycle_binding.h>

#include <support/clock.h>
#include <update/software_update_client.h>

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace tavrin {

class VpnState;

// What the update screens work with. Production fills it from the build's
// settings (TavrinApp); tests hand in a manual clock, a release server's
// client and a PowerShell stand-in's environment.
struct SoftwareUpdateDependencies {
    // Checks, downloads and installs; none offers no update at all.
    std::shared_ptr<SoftwareUpdateClient> client;
    // The client state an install stops and disconnects; must outlive this.
    VpnState *state = nullptr;
    Clock *clock = &systemClock();
    // The window's lifecycle; none while the window has not provided one.
    std::function<LifecycleBinding *()> lifecycleBinding;
    // The storage directory the downloads are staged below.
    std::function<QCoro::Task<QString>()> storageDirectory;
    // What PowerShell is found below and started with.
    QProcessEnvironment installEnvironment = QProcessEnvironment::systemEnvironment();
    // Ends the process for good once the relaunch step is ready: no close
    // guard may cancel it.
    std::function<void()> requiredExit;
};

// The software update as the screens see it: whether this build offers one,
// the running version, and what the prompt and the tiles run with. Without
// a client or a state it offers no update.
class SoftwareUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported CONSTANT)
public:
    explicit SoftwareUpdates(SoftwareUpdateDependencies dependencies, QObject *parent = nullptr);

    // A client is given and it supports updates on this build.
    bool supported() const;
    // The running version, as the build names it.
    QString currentVersion() const;
    // Only while supported().
    SoftwareUpdateClient &client() const { return *m_dependencies.client; }
    // Only when given.
    VpnState &state() const { return *m_dependencies.state; }
    Clock &clock() const { return *m_dependencies.clock; }
    // None while the window has not provided one.
    LifecycleBinding *lifecycleBinding() const;
    QCoro::Task<QString> storageDirectory() const;
    // installWindows of the client with the dependencies' environment.
    QCoro::Task<WindowsUpdateInstallation> install(DownloadedSoftwareUpdate update) const;
    void requireExit() const;

private:
    SoftwareUpdateDependencies m_dependencies;
};

} // namespace tavrin
