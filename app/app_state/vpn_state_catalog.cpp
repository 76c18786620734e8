// Keeping the catalog and the usage up to date: the user's refresh, the poll
// every 60 seconds while the window is in front, and the catalog page's
// filter and favourites.
#include "vpn_state.h"

#include <support/detached.h>
#include <support/race.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

constexpr auto fetchLimit = 22s;
// Counted from the end of a fetch, not its start: after a fetch that took 5 s, the next one begins
// about 65 s after the first began.
constexpr auto pollInterval = 60s;

// Wraps the text in an ApiFailure, so a timeout travels the same path as a failed request and
// failureText can turn it into a message.
std::exception_ptr failureAfterLimit(const char *text)
{
    return std::make_exception_ptr(ApiFailure(QString::fromUtf8(text)));
}

} // namespace

// Stays current only while `client` is still the one in use. The lambda holds its own reference,
// so the client outlives the wait even if the session lets go of it.
AwaitGuard VpnState::_sessionGuard(std::shared_ptr<ControllerApi> client)
{
    return AwaitGuard(this, [this, client] { return _current(client); });
}

QCoro::Task<void> VpnState::_requestCatalog(std::shared_ptr<ControllerApi> client)
{
    // The fetch about to start schedules the next poll itself, so a pending one is dropped. While
    // a fetch is running, the caller joins it and no second one starts.
    if (!m_catalog.catalogRequest().isRunning())
        m_catalog.catalogPollTimer().release();
    return m_catalog.catalogRequest().join([this, client] { return fetchCatalog(client); });
}

// The failure is rethrown only at the very end, after the next poll has been scheduled, so one
// failed fetch does not stop the polling.
QCoro::Task<void> VpnState::fetchCatalog(std::shared_ptr<ControllerApi> client)
{
    const AwaitGuard guard = _sessionGuard(client);
    auto fetched = co_await settle(withTimeout(m_clock, fetchLimit, client->catalog(),
                                               [] { return failureAfterLimit("节点目录同步超时，请稍后重试"); }));
    if (!guard.alive())
        co_return;
    // A result that arrives after the session has changed is not stored; schedulePoll() then makes
    // its own check of the client.
    if (fetched.ok() && guard.current()) {
        const QDateTime updatedAt = m_clock.now().toLocalTime();
        m_catalog.replaceNodes(fetched.value(), updatedAt, false);
        _notify();
        // The screen is notified before the snapshot is written, so the new list does not wait for
        // storage. The write is another wait, hence the second alive() check.
        co_await storeSnapshotBriefly(client, fetched.value(), updatedAt);
        if (!guard.alive())
            co_return;
    }
    schedulePoll(client);
    fetched.rethrow();
}

// Every fetch, whatever started it, schedules the next poll when it ends.
void VpnState::schedulePoll(const std::shared_ptr<ControllerApi> &client)
{
    // No timer is set while the window is in the background, so the chain of polls ends there
    // until another fetch finishes in the foreground.
    if (!_current(client) || !m_foreground)
        return;
    m_catalog.catalogPollTimer() = m_clock.singleShot(pollInterval, [this] { startPoll(); });
}

void VpnState::startPoll()
{
    // The failure handler may run after this object is destroyed; the QPointer is then null and
    // the failure is dropped.
    QPointer<VpnState> self(this);
    runDetached(_pollCatalog(), [self](std::exception_ptr failure) {
        if (self)
            self->showFailure(failure);
    });
}

QCoro::Task<void> VpnState::_requestUsage(std::shared_ptr<ControllerApi> client)
{
    return m_catalog.usageRequest().join([this, client] { return fetchUsage(client); });
}

// Unlike the catalog fetch, this schedules nothing, and a failure or timeout goes straight to the
// caller. A result for a session that has since changed is discarded.
QCoro::Task<void> VpnState::fetchUsage(std::shared_ptr<ControllerApi> client)
{
    const AwaitGuard guard = _sessionGuard(client);
    const Usage fetched = co_await withTimeout(m_clock, fetchLimit, client->usage(),
                                               [] { return failureAfterLimit("用量同步超时，请稍后重试"); });
    if (guard.current())
        m_catalog.setUsage(fetched);
}

QCoro::Task<void> VpnState::refresh()
{
    const auto client = m_session.api();
    // The refreshing flag turns away a second refresh while one is under way.
    if (!client || m_catalog.refreshing() || m_session.sessionBusy() || m_disposed)
        co_return;
    const AwaitGuard guard = _sessionGuard(client);
    m_catalog.setRefreshing(true);
    m_notice.reset();
    _notify();

    // Both fetches run together; each failure is kept for the message.
    auto catalogFetch = settle(_requestCatalog(client));
    auto usageFetch = settle(_requestUsage(client));
    const auto catalog = co_await std::move(catalogFetch);
    const auto usage = co_await std::move(usageFetch);
    if (!guard.current())
        co_return;

    // Checked before any message is composed: an ended session in either part makes the separate
    // notices pointless.
    if (_invalidSession(catalog.failure()) || _invalidSession(usage.failure())) {
        co_await _endSession(false, QStringLiteral("会话已过期，请重新登录"));
        co_return;
    }
    showRefreshFailures(catalog.failure(), usage.failure());
    m_catalog.setRefreshing(false);
    _notify();
}

// Composes the notice of a refresh from the failures of its two parts.
void VpnState::showRefreshFailures(const std::exception_ptr &catalogFailure, const std::exception_ptr &usageFailure)
{
    std::optional<QString> message;
    if (catalogFailure && usageFailure) {
        const QString catalogText = failureText(catalogFailure);
        const QString usageText = failureText(usageFailure);
        // When both parts failed for the same reason, the reason is shown once instead of twice.
        message = catalogText == usageText
            ? QStringLiteral("节点目录和用量均未更新。") + catalogText
            : QStringLiteral("节点目录未更新。") + catalogText + QStringLiteral(" 用量未更新。") + usageText;
    } else if (catalogFailure) {
        message = QStringLiteral("节点目录未更新。") + failureText(catalogFailure);
    } else if (usageFailure) {
        message = QStringLiteral("用量未更新。") + failureText(usageFailure);
    }
    // The catalog error holds the whole notice, usage part included, while the usage error holds
    // only its own part. _pollCatalog relies on this: it recognises the notice by comparing it
    // with the catalog error, then falls back to the usage error.
    m_catalog.setRefreshErrors(catalogFailure ? message : std::nullopt,
                               usageFailure ? std::optional(QStringLiteral("用量未更新。") + failureText(usageFailure))
                                            : std::nullopt);
    if (message)
        m_notice = message;
}

// Failures stay quiet unless they mean that the session has ended; fetchCatalog has already
// arranged the next try.
QCoro::Task<void> VpnState::_pollCatalog()
{
    const auto client = m_session.api();
    if (!client || m_session.sessionBusy() || m_disposed || !m_foreground)
        co_return;
    const AwaitGuard guard = _sessionGuard(client);
    const auto polled = co_await settle(_requestCatalog(client));
    if (!guard.current())
        co_return;
    if (polled.ok()) {
        // A catalog message left by a failed refresh goes once a poll works;
        // only its usage part stays.
        if (m_catalog.catalogError() && m_notice == m_catalog.catalogError()) {
            m_notice = m_catalog.usageError();
            m_catalog.clearCatalogError();
            _notify();
        }
        co_return;
    }
    if (_invalidSession(polled.failure()))
        co_await _endSession(false, failureText(polled.failure()));
}

void VpnState::setFilter(CatalogFilter filter)
{
    m_catalog.setFilter(filter);
    _notify();
}

void VpnState::setFilter(int filter)
{
    // Numbers outside the range are ignored. The check takes `all` and `skipped` as the two ends,
    // so a filter added beyond either would be refused here.
    if (filter >= int(CatalogFilter::all) && filter <= int(CatalogFilter::skipped))
        setFilter(CatalogFilter(filter));
}

void VpnState::toggleFavorite(const QString &nodeId)
{
    m_catalog.toggleFavorite(nodeId);
    _notify();
}

} // namespace tavrin
