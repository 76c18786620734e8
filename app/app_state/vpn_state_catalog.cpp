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
constexpr auto pollInterval = 60s;

std::exception_ptr failureAfterLimit(const char *text)
{
    return std::make_exception_ptr(ApiFailure(QString::fromUtf8(text)));
}

} // namespace

QCoro::Task<void> VpnState::_requestCatalog(std::shared_ptr<ControllerApi> client)
{
    if (!catalogRequest.isRunning())
        catalogPollTimer.release();
    return catalogRequest.join([this, client] { return fetchCatalog(client); });
}

QCoro::Task<void> VpnState::fetchCatalog(std::shared_ptr<ControllerApi> client)
{
    QPointer<VpnState> self(this);
    std::exception_ptr failure;
    try {
        const QList<NodeEntry> fetched = co_await withTimeout(m_clock, fetchLimit, client->catalog(), [] {
            return failureAfterLimit("节点目录同步超时，请稍后重试");
        });
        if (self && _current(client)) {
            nodes = fetched;
            catalogUpdatedAt = m_clock.now().toLocalTime();
            catalogFromSnapshot = false;
            _notify();
            co_await storeSnapshotBriefly(client, fetched, *catalogUpdatedAt);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    schedulePoll(client);
    if (failure)
        std::rethrow_exception(failure);
}

// Every fetch, whatever started it, schedules the next poll when it ends.
void VpnState::schedulePoll(const std::shared_ptr<ControllerApi> &client)
{
    if (!_current(client) || !foreground)
        return;
    catalogPollTimer = m_clock.singleShot(pollInterval, [this] { startPoll(); });
}

void VpnState::startPoll()
{
    QPointer<VpnState> self(this);
    runDetached(_pollCatalog(), [self](std::exception_ptr failure) {
        if (self)
            self->notice = failureText(failure);
    });
}

QCoro::Task<void> VpnState::_requestUsage(std::shared_ptr<ControllerApi> client)
{
    return usageRequest.join([this, client] { return fetchUsage(client); });
}

QCoro::Task<void> VpnState::fetchUsage(std::shared_ptr<ControllerApi> client)
{
    QPointer<VpnState> self(this);
    const Usage fetched = co_await withTimeout(m_clock, fetchLimit, client->usage(), [] {
        return failureAfterLimit("用量同步超时，请稍后重试");
    });
    if (self && _current(client))
        usage = fetched;
}

QCoro::Task<void> VpnState::refresh()
{
    if (!api || refreshing || sessionBusy || disposed)
        co_return;
    QPointer<VpnState> self(this);
    const auto client = api;
    refreshing = true;
    notice.reset();
    _notify();

    // Both fetches run together; each failure is kept for the message.
    auto catalogFetch = _requestCatalog(client);
    auto usageFetch = _requestUsage(client);
    std::exception_ptr catalogFailure;
    std::exception_ptr usageFailure;
    try {
        co_await catalogFetch;
    } catch (...) {
        catalogFailure = std::current_exception();
    }
    try {
        co_await usageFetch;
    } catch (...) {
        usageFailure = std::current_exception();
    }
    if (!self || !_current(client))
        co_return;

    if ((catalogFailure && _invalidSession(catalogFailure)) || (usageFailure && _invalidSession(usageFailure))) {
        co_await _endSession(false, QStringLiteral("会话已过期，请重新登录"));
        co_return;
    }

    std::optional<QString> message;
    if (catalogFailure && usageFailure) {
        const QString catalogText = failureText(catalogFailure);
        const QString usageText = failureText(usageFailure);
        message = catalogText == usageText
                    ? QStringLiteral("节点目录和用量均未更新。") + catalogText
                    : QStringLiteral("节点目录未更新。") + catalogText + QStringLiteral(" 用量未更新。") + usageText;
    } else if (catalogFailure) {
        message = QStringLiteral("节点目录未更新。") + failureText(catalogFailure);
    } else if (usageFailure) {
        message = QStringLiteral("用量未更新。") + failureText(usageFailure);
    }
    catalogError = catalogFailure ? message : std::nullopt;
    usageError = usageFailure ? std::optional(QStringLiteral("用量未更新。") + failureText(usageFailure)) : std::nullopt;
    if (message)
        notice = message;
    refreshing = false;
    _notify();
}

QCoro::Task<void> VpnState::_pollCatalog()
{
    if (!api || sessionBusy || disposed || !foreground)
        co_return;
    QPointer<VpnState> self(this);
    const auto client = api;
    std::exception_ptr failure;
    try {
        co_await _requestCatalog(client);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !_current(client))
        co_return;
    if (!failure) {
        // A catalog message left by a failed refresh goes once a poll works;
        // only its usage part stays.
        if (catalogError && notice == catalogError) {
            notice = usageError;
            catalogError.reset();
            _notify();
        }
        co_return;
    }
    if (_invalidSession(failure))
        co_await _endSession(false, failureText(failure));
}

void VpnState::setFilter(CatalogFilter next)
{
    filter = next;
    _notify();
}

void VpnState::toggleFavorite(const QString &nodeId)
{
    if (!favorites.remove(nodeId))
        favorites.insert(nodeId, true);
    _notify();
}

} // namespace tavrin
