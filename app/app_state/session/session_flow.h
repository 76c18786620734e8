#pragma once

#include "catalog_state.h"
#include "routing_state.h"
#include "session_state.h"

#include <app_state/connection/connection_flow.h>
#include <app_state/connection/connection_state.h>
#include <app_state/flow_context.h>
#include <app_state/measurement/measurement_flow.h>
#include <app_state/measurement/measurement_state.h>

#include <api/controller_api.h>
#include <model/routing_policy.h>
#include <model/subscription_format.h>
#include <storage/catalog_snapshot.h>
#include <storage/remembered_session.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// Where the session flow signs in and keeps its settings.
struct SessionSources {
    // Where the controller is and the key its grants are signed with.
    QString controllerOrigin;
    QString verificationKey;
    // The host's protection of the remembered login; it must outlive the flow.
    SessionProtection &protection;
    // Reads and writes the stored routing policy.
    std::function<QCoro::Task<RoutingPolicy>()> routingPolicyLoader;
    std::function<QCoro::Task<void>(RoutingPolicy)> routingPolicyWriter;
};

// Getting, keeping and losing a controller session: login, the silent restore
// of a remembered login, and the one procedure that ends a session; the
// catalog and usage it fetches, polls and keeps a snapshot of; the settings
// page's account actions and routing policy. Ending a session stops its
// tests and its connection through the flows below.
class SessionFlow {
public:
    // Hands a subscription link to the screen's copy action.
    using CopyAction = std::function<QCoro::Task<void>(QString link)>;

    // The states and the flows must outlive this one.
    SessionFlow(const FlowContext &context, SessionSources sources, SessionState &session, CatalogState &catalog,
                RoutingState &routing, ConnectionState &connection, MeasurementState &measurements,
                MeasurementFlow &measurement, ConnectionFlow &connect);

    // Signs in, remembers or forgets the login, and refreshes.
    QCoro::Task<void> login(QString userName, QString password, bool remember);
    // Ends the session, revoking its token.
    QCoro::Task<void> logout();
    // Ends the session: its tests, its connection, its remembered login and
    // snapshot go; the notice is `notice` unless a step failed.
    QCoro::Task<void> _endSession(bool revoke, std::optional<QString> notice);
    // Adopts a remembered login at start-up, with its catalog snapshot.
    QCoro::Task<void> _restoreLogin();

    // Fetches catalog and usage together; the notice says what failed.
    QCoro::Task<void> refresh();
    // Joins or starts the catalog fetch of `client`.
    QCoro::Task<void> _requestCatalog(std::shared_ptr<ControllerApi> client);
    // Joins or starts the usage fetch of `client`.
    QCoro::Task<void> _requestUsage(std::shared_ptr<ControllerApi> client);
    // The poll's catalog fetch, while the window is in front.
    QCoro::Task<void> _pollCatalog();
    // Polls now in the background, failures shown.
    void startPoll();

    // Loads the stored routing policy; an unreadable one is marked, not shown.
    QCoro::Task<void> adoptStoredRoutingPolicy();
    // Stores `policy` and adopts it; throws when it could not be stored.
    QCoro::Task<void> saveRoutingPolicy(RoutingPolicy policy);
    // Switches the preset; the notice says when it could not be stored.
    QCoro::Task<void> setRoutingPreset(RoutingPreset preset);

    // Changes the password; throws whatever the dialog must show.
    QCoro::Task<void> changePassword(QString current, QString next);
    // Fetches the link in `format` and hands it to `copy`; true when copied.
    QCoro::Task<bool> copySubscriptionLink(CopyAction copy, SubscriptionFormat format);

private:
    // A new controller client; throws when the build's key is unusable.
    std::shared_ptr<ControllerApi> _controller();
    // Makes `adopted` the session, with a fresh catalog.
    void _acceptLogin(std::shared_ptr<ControllerApi> adopted, bool remembered);
    // Deletes the remembered login; the notice text when that failed.
    QCoro::Task<std::optional<QString>> _clearRemembered();
    // Signs in on `client` and stores or forgets the login; whether it was
    // stored, or none when the state was disposed meanwhile.
    QCoro::Task<std::optional<bool>> authenticate(std::shared_ptr<ControllerApi> client, QString userName,
                                                  QString password, bool remember);
    // Hands the session over and refreshes; `holdsBusy` lives in the
    // caller's frame, which awaits this to its end.
    QCoro::Task<void> adoptLogin(std::shared_ptr<ControllerApi> client, bool remember, bool stored, bool &holdsBusy);
    // Stores the session, or deletes an older one; true when that worked.
    QCoro::Task<bool> rememberOrForget(std::shared_ptr<ControllerApi> client, bool remember);
    // Logs the token out; true when the controller confirmed it.
    QCoro::Task<bool> confirmRevocation(std::shared_ptr<ControllerApi> old);
    // Clears every concern of the ended session.
    void resetSession();

    // One catalog fetch, stored and snapshotted while current.
    QCoro::Task<void> fetchCatalog(std::shared_ptr<ControllerApi> client);
    // One usage fetch, stored while current.
    QCoro::Task<void> fetchUsage(std::shared_ptr<ControllerApi> client);
    // Schedules the next poll while `client` is current, in front.
    void schedulePoll(const std::shared_ptr<ControllerApi> &client);
    // Composes the notice of a refresh from its two failures.
    void showRefreshFailures(const std::exception_ptr &catalogFailure, const std::exception_ptr &usageFailure);
    // Writes the catalog of a remembered session to disk; never throws.
    QCoro::Task<void> _saveCatalogSnapshot(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                           QDateTime time);
    // Shows the catalog snapshot of the restored `session`, if any.
    QCoro::Task<void> _restoreCatalogSnapshot(std::shared_ptr<ControllerApi> client, Session session);
    // `client` is still the session, busy or not, and the state lives on.
    bool _signedInWith(const std::shared_ptr<ControllerApi> &client) const;
    // Starts a snapshot write and waits for it a little.
    QCoro::Task<void> storeSnapshotBriefly(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                           QDateTime time);
    // Deletes the snapshot at the end of a session.
    QCoro::Task<void> dropSnapshot();

    // Fetches the link and copies it while the session holds.
    QCoro::Task<bool> copyLink(std::shared_ptr<ControllerApi> client, CopyAction copy, SubscriptionFormat format);

    const FlowContext &m_context;
    SessionSources m_sources;
    RememberedSessionStore m_rememberedSessions;
    CatalogSnapshotStore m_catalogSnapshots;
    SessionState &m_session;
    CatalogState &m_catalog;
    RoutingState &m_routing;
    ConnectionState &m_connection;
    MeasurementState &m_measurements;
    MeasurementFlow &m_measurement;
    ConnectionFlow &m_connect;
};

} // namespace tavrin
