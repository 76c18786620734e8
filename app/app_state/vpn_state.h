#pragma once

#include "connection_mode.h"
#include "lifecycle_binding.h"

#include <api/controller_api.h>
#include <model/routing_policy.h>
#include <model/catalog_filter.h>
#include <model/node_entry.h>
#include <model/subscription_format.h>
#include <model/usage.h>
#include <storage/catalog_snapshot.h>
#include <storage/remembered_session.h>
#include <support/clock.h>
#include <support/ordered_map.h>
#include <support/shared_operation.h>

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
    // The host's protection of the remembered login; without it a login is
    // never remembered.
    SessionProtection *sessionProtection = nullptr;
    std::function<QCoro::Task<RoutingPolicy>()> routingPolicyLoader;
    std::function<QCoro::Task<void>(RoutingPolicy)> routingPolicyWriter;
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

    // Signing in and out.
    QCoro::Task<void> login(QString userName, QString password, bool remember);
    QCoro::Task<void> logout();
    QCoro::Task<void> _endSession(bool revoke, std::optional<QString> notice);
    bool signedIn() const { return api && api->session(); }

    // Catalog and usage.
    QCoro::Task<void> refresh();
    QCoro::Task<void> _requestCatalog(std::shared_ptr<ControllerApi> client);
    QCoro::Task<void> _requestUsage(std::shared_ptr<ControllerApi> client);
    QCoro::Task<void> _pollCatalog();
    void setFilter(CatalogFilter next);
    // No catalog was fetched or restored in this session yet.
    bool usingBuiltInCatalog() const { return !catalogUpdatedAt && nodes.isEmpty(); }
    const QList<NodeEntry> &displayNodes() const;
    void toggleFavorite(const QString &nodeId);

    // Routing policy.
    QCoro::Task<void> saveRoutingPolicy(RoutingPolicy policy);
    QCoro::Task<void> setRoutingPreset(RoutingPreset preset);

    // Account actions.
    QCoro::Task<void> changePassword(QString current, QString next);
    using CopyAction = std::function<QCoro::Task<void>(QString link)>;
    QCoro::Task<bool> copySubscriptionLink(CopyAction copy, SubscriptionFormat format);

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

    // Catalog and usage
    QList<NodeEntry> nodes;
    std::optional<QDateTime> catalogUpdatedAt;
    bool catalogFromSnapshot = false;
    std::optional<QString> catalogError;
    std::optional<QString> usageError;
    bool refreshing = false;
    std::optional<Usage> usage;
    CatalogFilter filter = CatalogFilter::all;
    OrderedMap<QString, bool> favorites;
    QList<QString> recentNodeIds;
    SharedOperation<void> catalogRequest;
    SharedOperation<void> usageRequest;
    SharedOperation<void> snapshotWrite;
    Subscription catalogPollTimer;
    std::optional<SubscriptionFormat> copyingSubscription;

    // Routing
    RoutingPolicy routingPolicy;
    bool routingPolicyUnreadable = false;
    bool savingRoutingPolicy = false;

    // Connection
    ConnectionMode mode = ConnectionMode::localProxy;
    ConnectionMode modeBeforeTunnel = ConnectionMode::localProxy;
    ConnectionPhase phase = ConnectionPhase::disconnected;
    std::optional<NodeEntry> activeNode;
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

    std::shared_ptr<ControllerApi> _controller();
    QCoro::Task<void> _restoreLogin();
    void _acceptLogin(std::shared_ptr<ControllerApi> adopted, bool remembered);
    QCoro::Task<std::optional<QString>> _clearRemembered();
    QCoro::Task<bool> rememberOrForget(std::shared_ptr<ControllerApi> client, bool remember);
    void resetSessionData();
    // The staleness guard: `client` is still the session, and nothing ended it.
    bool _current(const std::shared_ptr<ControllerApi> &client) const
    {
        return api == client && !sessionBusy && !disposed;
    }
    QCoro::Task<void> fetchCatalog(std::shared_ptr<ControllerApi> client);
    QCoro::Task<void> fetchUsage(std::shared_ptr<ControllerApi> client);
    void schedulePoll(const std::shared_ptr<ControllerApi> &client);
    void startPoll();
    QCoro::Task<void> _saveCatalogSnapshot(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list, QDateTime time);
    QCoro::Task<void> _restoreCatalogSnapshot(std::shared_ptr<ControllerApi> client, Session session);
    QCoro::Task<void> storeSnapshotBriefly(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list, QDateTime time);
    QCoro::Task<void> dropSnapshot();

    VpnStateDependencies m_dependencies;
    Clock &m_clock;
    std::unique_ptr<SessionProtection> m_unavailableProtection;
    RememberedSessionStore m_rememberedSessions;
    CatalogSnapshotStore m_catalogSnapshots;
    Subscription m_ticker;
    qint64 m_tickCount = 0;
    QMetaObject::Connection m_lifecycleConnection;
};

} // namespace tavrin
