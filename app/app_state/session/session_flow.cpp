// Getting and losing a controller session: login, silent restore of a
// remembered login, and the one procedure that ends a session.
#include "session_flow.h"

#include <api/grant_verification.h>
#include <model/failures/failure_text.h>
#include <model/texts/controller_texts.h>
#include <model/texts/session_texts.h>
#include <storage/device_identity.h>
#include <support/race.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

constexpr auto revokeLimit = 4s;

} // namespace

SessionFlow::SessionFlow(const FlowContext &context, SessionSources sources, SessionState &session,
                         CatalogState &catalog, RoutingState &routing, ConnectionState &connection,
                         MeasurementState &measurements, MeasurementFlow &measurement, ConnectionFlow &connect)
    : m_context(context), m_sources(std::move(sources)), m_rememberedSessions(m_sources.protection, context.clock()),
      m_session(session), m_catalog(catalog), m_routing(routing), m_connection(connection),
      m_measurements(measurements), m_measurement(measurement), m_connect(connect)
{
}

std::shared_ptr<ControllerApi> SessionFlow::_controller()
{
    // A build without a usable grant key could never verify a connection;
    // refuse to sign in at all rather than fail later at every connect.
    try {
        loadVerificationKey(m_sources.verificationKey);
    } catch (const ApiFailure &) {
        throw ApiFailure(invalidBuiltInKeyText());
    }
    return ControllerApi::create(m_context.clock(), m_sources.controllerOrigin, m_sources.verificationKey);
}

QCoro::Task<void> SessionFlow::login(QString userName, QString password, bool remember)
{
    if (m_session.sessionBusy())
        co_return;
    if (!m_session.deviceId()) {
        m_context.setNotice(noDeviceIdText());
        m_context.notify();
        co_return;
    }
    const AwaitGuard guard = m_context.untilDisposed();
    m_session.setBusy(true);
    m_context.setNotice(std::nullopt);
    m_context.notify();

    std::shared_ptr<ControllerApi> client;
    // Whether this login still holds sessionBusy. Once it has handed the
    // session over, a logout may take the flag, and then it is the logout's.
    bool holdsBusy = true;
    std::exception_ptr failure;
    try {
        client = _controller();
    } catch (...) {
        failure = std::current_exception();
    }
    if (client) {
        auto stored = co_await settle(authenticate(client, userName.trimmed(), password, remember));
        if (!guard.alive())
            co_return;
        if (!stored.ok())
            failure = stored.failure();
        else if (stored.value() && guard.current()) {
            const auto adopted = co_await settle(adoptLogin(client, remember, *stored.value(), holdsBusy));
            if (!guard.alive())
                co_return;
            failure = adopted.failure();
        }
    }
    if (failure)
        m_context.setNotice(failureText(failure));
    if (client && client != m_session.api())
        client->close();
    if (holdsBusy)
        m_session.setBusy(false);
    m_context.notify();
}

// Signs in on `client` and stores or forgets the remembered login. Whether
// the login was stored, or none when the client state was disposed meanwhile.
QCoro::Task<std::optional<bool>> SessionFlow::authenticate(std::shared_ptr<ControllerApi> client, QString userName,
                                                           QString password, bool remember)
{
    const AwaitGuard guard = m_context.untilDisposed();
    const QString deviceName = co_await localDeviceName();
    if (!guard.alive())
        co_return std::nullopt;
    co_await client->login(userName, password, *m_session.deviceId(), deviceName);
    if (!guard.current())
        co_return std::nullopt;
    const bool stored = co_await rememberOrForget(client, remember);
    if (!guard.current())
        co_return std::nullopt;
    co_return stored;
}

// Makes the signed-in `client` the session, hands sessionBusy back, and
// refreshes catalog and usage. `holdsBusy` lives in the caller's frame, which
// awaits this to its end.
QCoro::Task<void> SessionFlow::adoptLogin(std::shared_ptr<ControllerApi> client, bool remember, bool stored,
                                          bool &holdsBusy)
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    _acceptLogin(client, remember && stored);
    m_session.setBusy(false);
    holdsBusy = false;
    m_context.notify();
    co_await refresh();
    if (!guard.alive() || stored || m_session.api() != client || m_context.notice())
        co_return;
    m_context.setNotice(remember ? sessionNotSavedText() : oldSessionNotClearedText());
}

// Stores the new session, or deletes an older remembered one; true when that
// worked.
QCoro::Task<bool> SessionFlow::rememberOrForget(std::shared_ptr<ControllerApi> client, bool remember)
{
    if (!remember) {
        const auto failed = co_await _clearRemembered();
        co_return !failed.has_value();
    }
    const auto saved =
        co_await settle(m_rememberedSessions.save(client->origin(), *m_session.deviceId(), *client->session()));
    co_return saved.ok();
}

void SessionFlow::_acceptLogin(std::shared_ptr<ControllerApi> adopted, bool remembered)
{
    // Fetches of the old session finish unseen; the staleness guard drops them.
    m_session.adopt(std::move(adopted), remembered);
    m_catalog.startSession();
    m_connection.forgetRecentNodes();
}

QCoro::Task<std::optional<QString>> SessionFlow::_clearRemembered()
{
    const auto cleared = co_await settle(m_rememberedSessions.clear());
    if (cleared.ok())
        co_return std::nullopt;
    co_return savedSessionNotClearedText();
}

QCoro::Task<void> SessionFlow::_restoreLogin()
{
    const AwaitGuard guard = m_context.untilDisposed();
    std::shared_ptr<ControllerApi> client;
    std::exception_ptr failure;
    try {
        client = _controller();
    } catch (...) {
        failure = std::current_exception();
    }
    if (client) {
        const auto origin = client->origin();
        auto remembered = co_await settle(m_rememberedSessions.read(origin, m_session.deviceId().value_or(QString())));
        if (!guard.alive())
            co_return;
        if (!remembered.ok())
            failure = remembered.failure();
        else if (remembered.value() && guard.current()) {
            client->restoreSession(*remembered.value());
            _acceptLogin(client, true);
            co_await _restoreCatalogSnapshot(client, *remembered.value());
            if (!guard.alive())
                co_return;
        }
    }
    if (failure && FlowContext::invalidSession(failure))
        co_await _clearRemembered();
    else if (failure)
        m_context.setNotice(loginNotRestoredText());
    if (guard.alive() && client && client != m_session.api())
        client->close();
}

QCoro::Task<void> SessionFlow::logout()
{
    co_await _endSession(true, std::nullopt);
}

QCoro::Task<void> SessionFlow::_endSession(bool revoke, std::optional<QString> endNotice)
{
    if (m_session.sessionBusy())
        co_return;
    const AwaitGuard guard = m_context.lifetimeGuard();
    m_session.setBusy(true);
    m_connect._cancelReconnect(true);
    m_catalog.catalogPollTimer().release();
    m_context.notify();

    const std::shared_ptr<ControllerApi> old = m_session.api();
    m_session.setRemembered(false);
    std::optional<QString> message = co_await _clearRemembered();
    if (!guard.alive())
        co_return;
    co_await dropSnapshot();
    if (!guard.alive())
        co_return;
    // The session's tests and connection end with it; a test that cannot
    // be stopped leaves the connection alone.
    auto ended = co_await settle(m_measurement.stopMeasurements());
    if (!guard.alive())
        co_return;
    if (ended.ok()) {
        ended = co_await settle(m_connect.disconnect());
        if (!guard.alive())
            co_return;
    }
    if (!ended.ok() && !message)
        message = failureText(ended.failure());

    if (revoke && old) {
        const bool confirmed = co_await confirmRevocation(old);
        if (!guard.alive())
            co_return;
        if (!confirmed && !message)
            message = revocationUnconfirmedText();
    }

    if (old)
        old->close();
    resetSession();
    m_session.setBusy(false);
    m_context.setNotice(message ? message : endNotice);
    m_context.notify();
}

// Logs the token out at the controller; true when the controller confirmed
// it, or answered that it no longer knows the token.
QCoro::Task<bool> SessionFlow::confirmRevocation(std::shared_ptr<ControllerApi> old)
{
    const auto revoked = co_await settle(withTimeout(m_context.clock(), revokeLimit, old->logout(), [] {
        return std::make_exception_ptr(TransientTransportFailure(controllerTimeoutText()));
    }));
    co_return revoked.ok() || FlowContext::invalidSession(revoked.failure());
}

void SessionFlow::resetSession()
{
    m_session.reset();
    m_catalog.reset();
    m_measurements.reset();
    m_connection.reset();
}

} // namespace tavrin
