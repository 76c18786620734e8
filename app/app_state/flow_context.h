#pragma once

#include <app_state/connection/connection_state.h>
#include <app_state/session/session_state.h>

#include <api/controller_api.h>
#include <support/await_guard.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// What every flow of the client state shares: the clock, the one change
// notification, the notice, and the guards its coroutines check after each
// await. The guards watch `owner`, the client state that owns the flows, so a
// coroutine that resumes after the state is gone touches nothing of it.
class FlowContext {
public:
    // The session flow's operations that the flows below it call: an invalid
    // session met by a test or a connection ends the session, and the
    // automatic connection and a reconnect refresh the catalog.
    struct SessionCalls {
        std::function<QCoro::Task<void>(bool revoke, std::optional<QString> notice)> endSession;
        std::function<QCoro::Task<void>(std::shared_ptr<ControllerApi> client)> requestCatalog;
        std::function<QCoro::Task<void>(std::shared_ptr<ControllerApi> client)> requestUsage;
    };

    // Everything referred to must outlive the context; `notify` emits the
    // owner's one change notification.
    FlowContext(QObject &owner, Clock &clock, const SessionState &session, const ConnectionState &connection,
                std::optional<QString> &notice, const bool &disposed, const bool &foreground,
                std::function<void()> notify)
        : m_owner(owner), m_clock(clock), m_session(session), m_connection(connection), m_notice(notice),
          m_disposed(disposed), m_foreground(foreground), m_notify(std::move(notify))
    {
    }

    // The clock the state keeps its time by.
    Clock &clock() const { return m_clock; }
    // Ends an operation's changes with one notification; none once disposed.
    void notify() const { m_notify(); }
    // The one message the screens show, if any.
    const std::optional<QString> &notice() const { return m_notice; }
    // Replaces the notice; none clears it.
    void setNotice(std::optional<QString> text) const { m_notice = std::move(text); }
    // Shows `failure` as the notice.
    void showFailure(const std::exception_ptr &failure) const;
    // Where a detached operation's failure goes: the notice, while the owner
    // lives.
    std::function<void(std::exception_ptr)> failureRoute() const;
    // The state was disposed: nothing may start any more.
    bool disposed() const { return m_disposed; }
    // The window is in front; polls and statistics run only then.
    bool foreground() const { return m_foreground; }
    // Set once by the client state, before any operation runs.
    SessionCalls sessionCalls;

    // The controller no longer knows the session (401).
    static bool invalidSession(const std::exception_ptr &error);

    // A guard that only watches the owner's life.
    AwaitGuard lifetimeGuard() const;
    // A guard that also ends its work when the state is disposed.
    AwaitGuard untilDisposed() const;
    // A guard whose work is wanted while `stillCurrent` holds.
    AwaitGuard guardWhile(std::function<bool()> stillCurrent) const;
    // `client` is still the session and nothing is ending it.
    bool sessionCurrent(const std::shared_ptr<ControllerApi> &client) const;
    // A guard whose work is wanted while sessionCurrent(client) holds.
    AwaitGuard sessionGuard(std::shared_ptr<ControllerApi> client) const;
    // The session holds and connection generation `generation` is the latest.
    bool connectionCurrent(const std::shared_ptr<ControllerApi> &client, int generation) const;
    // A guard whose work is wanted while connectionCurrent(...) holds.
    AwaitGuard connectionGuard(std::shared_ptr<ControllerApi> client, int generation) const;

private:
    QObject &m_owner;
    Clock &m_clock;
    const SessionState &m_session;
    const ConnectionState &m_connection;
    std::optional<QString> &m_notice;
    const bool &m_disposed;
    const bool &m_foreground;
    std::function<void()> m_notify;
};

} // namespace tavrin
