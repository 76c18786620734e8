// Keeping the catalog and the usage up to date: the user's refresh, the poll
// every 60 seconds while the window is in front, and the local catalog
// snapshot that lets a remembered login show its nodes before the network
// answers.
#include "session_flow.h"

#include <model/failures/failure_text.h>
#include <model/texts/catalog_texts.h>
#include <model/texts/controller_texts.h>

#include <support/detached.h>
#include <support/race.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

constexpr auto fetchLimit = 22s;
constexpr auto pollInterval = 60s;

// The catalog request and the end of a session wait this long for the disk.
constexpr auto snapshotWaitLimit = 2s;

std::exception_ptr failureAfterLimit(const QString &text)
{
    return std::make_exception_ptr(ApiFailure(text));
}

std::exception_ptr gaveUp()
{
    return std::make_exception_ptr(std::runtime_error("snapshot still busy"));
}

} // namespace

QCoro::Task<void> SessionFlow::_requestCatalog(std::shared_ptr<ControllerApi> client)
{
    if (!m_catalog.catalogRequest().isRunning())
        m_catalog.catalogPollTimer().release();
    return m_catalog.catalogRequest().join([this, client] { return fetchCatalog(client); });
}

QCoro::Task<void> SessionFlow::fetchCatalog(std::shared_ptr<ControllerApi> client)
{
    const AwaitGuard guard = m_context.sessionGuard(client);
    auto fetched = co_await settle(withTimeout(m_context.clock(), fetchLimit, client->catalog(),
                                               [] { return failureAfterLimit(catalogSyncTimedOutText()); }));
    if (!guard.alive())
        co_return;
    if (fetched.ok() && guard.current()) {
        const QDateTime updatedAt = m_context.clock().now().toLocalTime();
        m_catalog.replaceNodes(fetched.value(), updatedAt, false);
        m_context.notify();
        co_await storeSnapshotBriefly(client, fetched.value(), updatedAt);
        if (!guard.alive())
            co_return;
    }
    schedulePoll(client);
    fetched.rethrow();
}

// Every fetch, whatever started it, schedules the next poll when it ends.
void SessionFlow::schedulePoll(const std::shared_ptr<ControllerApi> &client)
{
    if (!m_context.sessionCurrent(client) || !m_context.foreground())
        return;
    m_catalog.catalogPollTimer() = m_context.clock().singleShot(pollInterval, [this] { startPoll(); });
}

void SessionFlow::startPoll()
{
    runDetached(_pollCatalog(), m_context.failureRoute());
}

QCoro::Task<void> SessionFlow::_requestUsage(std::shared_ptr<ControllerApi> client)
{
    return m_catalog.usageRequest().join([this, client] { return fetchUsage(client); });
}

QCoro::Task<void> SessionFlow::fetchUsage(std::shared_ptr<ControllerApi> client)
{
    const AwaitGuard guard = m_context.sessionGuard(client);
    const Usage fetched = co_await withTimeout(m_context.clock(), fetchLimit, client->usage(),
                                               [] { return failureAfterLimit(usageSyncTimedOutText()); });
    if (guard.current())
        m_catalog.setUsage(fetched);
}

QCoro::Task<void> SessionFlow::refresh()
{
    const auto client = m_session.api();
    if (!client || m_catalog.refreshing() || m_session.sessionBusy() || m_context.disposed())
        co_return;
    const AwaitGuard guard = m_context.sessionGuard(client);
    m_catalog.setRefreshing(true);
    m_context.setNotice(std::nullopt);
    m_context.notify();

    // Both fetches run together; each failure is kept for the message.
    auto catalogFetch = settle(_requestCatalog(client));
    auto usageFetch = settle(_requestUsage(client));
    const auto catalog = co_await std::move(catalogFetch);
    const auto usage = co_await std::move(usageFetch);
    if (!guard.current())
        co_return;

    if (FlowContext::invalidSession(catalog.failure()) || FlowContext::invalidSession(usage.failure())) {
        co_await _endSession(false, sessionExpiredText());
        co_return;
    }
    showRefreshFailures(catalog.failure(), usage.failure());
    m_catalog.setRefreshing(false);
    m_context.notify();
}

// Composes the notice of a refresh from the failures of its two parts.
void SessionFlow::showRefreshFailures(const std::exception_ptr &catalogFailure, const std::exception_ptr &usageFailure)
{
    std::optional<QString> message;
    if (catalogFailure && usageFailure) {
        const QString catalogText = failureText(catalogFailure);
        const QString usageText = failureText(usageFailure);
        message = catalogText == usageText
            ? catalogAndUsageNotUpdatedText(catalogText)
            : catalogNotUpdatedText(catalogText) + QLatin1Char(' ') + usageNotUpdatedText(usageText);
    } else if (catalogFailure) {
        message = catalogNotUpdatedText(failureText(catalogFailure));
    } else if (usageFailure) {
        message = usageNotUpdatedText(failureText(usageFailure));
    }
    m_catalog.setRefreshErrors(catalogFailure ? message : std::nullopt,
                               usageFailure ? std::optional(usageNotUpdatedText(failureText(usageFailure)))
                                            : std::nullopt);
    if (message)
        m_context.setNotice(message);
}

QCoro::Task<void> SessionFlow::_pollCatalog()
{
    const auto client = m_session.api();
    if (!client || m_session.sessionBusy() || m_context.disposed() || !m_context.foreground())
        co_return;
    const AwaitGuard guard = m_context.sessionGuard(client);
    const auto polled = co_await settle(_requestCatalog(client));
    if (!guard.current())
        co_return;
    if (polled.ok()) {
        // A catalog message left by a failed refresh goes once a poll works;
        // only its usage part stays.
        if (m_catalog.catalogError() && m_context.notice() == m_catalog.catalogError()) {
            m_context.setNotice(m_catalog.usageError());
            m_catalog.clearCatalogError();
            m_context.notify();
        }
        co_return;
    }
    if (FlowContext::invalidSession(polled.failure()))
        co_await _endSession(false, failureText(polled.failure()));
}

QCoro::Task<void> SessionFlow::_saveCatalogSnapshot(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                                    QDateTime time)
{
    // A session that is not remembered never leaves its catalog on disk.
    if (!m_session.sessionRemembered() || !client->session() || !m_session.deviceId())
        co_return;
    // Snapshot failures are never shown; the next fetch tries again.
    co_await settle(
        m_catalogSnapshots.save(client->origin(), *m_session.deviceId(), *client->session(), {list, time.toUTC()}));
}

// Starts a snapshot write unless one is still running, and waits for it a
// little; a slow disk never holds up the catalog request longer than that.
QCoro::Task<void> SessionFlow::storeSnapshotBriefly(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                                    QDateTime time)
{
    if (m_catalog.snapshotWrite().isRunning())
        co_return;
    auto write =
        m_catalog.snapshotWrite().join([this, client, list, time] { return _saveCatalogSnapshot(client, list, time); });
    co_await settle(withTimeout(m_context.clock(), snapshotWaitLimit, std::move(write), gaveUp));
}

QCoro::Task<void> SessionFlow::_restoreCatalogSnapshot(std::shared_ptr<ControllerApi> client, Session session)
{
    if (!m_session.deviceId())
        co_return;
    const AwaitGuard guard = m_context.guardWhile([this, client] { return _signedInWith(client); });
    auto snapshot = co_await settle(
        m_catalogSnapshots.read(client->origin(), *m_session.deviceId(), session, m_context.clock().now()));
    if (!guard.current() || !snapshot.ok() || !snapshot.value())
        co_return;
    m_catalog.replaceNodes(snapshot.value()->nodes, snapshot.value()->savedAt.toLocalTime(), true);
}

bool SessionFlow::_signedInWith(const std::shared_ptr<ControllerApi> &client) const
{
    return m_session.api() == client && !m_context.disposed();
}

// At the end of a session: no earlier write may bring the file back, a write
// in flight gets a moment to finish, then the snapshot goes.
QCoro::Task<void> SessionFlow::dropSnapshot()
{
    m_catalogSnapshots.cancelPendingWrites();
    if (m_catalog.snapshotWrite().isRunning())
        co_await settle(withTimeout(m_context.clock(), snapshotWaitLimit, m_catalog.snapshotWrite().join({}), gaveUp));
    co_await settle(withTimeout(m_context.clock(), snapshotWaitLimit, m_catalogSnapshots.clear(), gaveUp));
}

} // namespace tavrin
