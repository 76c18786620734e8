#pragma once

#include "connection_mode.h"
#include "lifecycle_binding.h"

#include <api/controller_api.h>
#include <support/clock.h>
#include <support/ordered_map.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// What VpnState is built with. Production uses the defaults; tests hand in a
// manual clock, a scripted controller origin and fake bindings.
struct VpnStateDependencies {
    Clock *clock = &systemClock();
    std::function<QCoro::Task<QString>()> deviceIdentityLoader;
    // The window's lifecycle; none when the UI has not provided one yet.
    std::function<LifecycleBinding *()> lifecycleBinding;
    // Controller origin and verification key; default to the build settings.
    QString controllerOrigin;
    QString verificationKey;
};

// The one observable object that holds everything the client knows while it
// runs. Screens read its fields and call its operations; every change ends
// with one changed() notification.
class VpnState : public QObject {
    Q_OBJECT
public:
    explicit VpnState(bool tunAfterElevation, VpnStateDependencies dependencies = {});
    ~VpnState() override;

    QCoro::Task<void> initialize();
    void dispose();
    void didChangeAppLifecycleState(LifecycleState state);

    static QString failureText(const std::exception_ptr &error);
    static bool _invalidSession(const std::exception_ptr &error);

    // Session
    std::shared_ptr<ControllerApi> api;
    std::optional<QString> deviceId;
    QString username;
    bool sessionBusy = false;
    bool ready = false;
    bool sessionRemembered = false;
    std::optional<QString> notice;
    bool disposed = false;

    // Window
    QPointer<LifecycleBinding> lifecycleBinding;
    bool foreground = false;

    // Connection
    ConnectionMode mode = ConnectionMode::localProxy;
    ConnectionMode modeBeforeTunnel = ConnectionMode::localProxy;
    ConnectionPhase phase = ConnectionPhase::disconnected;
    int connectionGeneration = 0;

    // Node tests: failure text of the last failed test per node.
    OrderedMap<QString, QString> measurementFailures;

    const bool tunAfterElevation;

signals:
    void changed();

private:

    void _notify();
    void onTick(qint64 count);
    QCoro::Task<void> startUp();

    VpnStateDependencies m_dependencies;
    Clock &m_clock;
    Subscription m_ticker;
    qint64 m_tickCount = 0;
    QMetaObject::Connection m_lifecycleConnection;
};

} // namespace tavrin
