// The local catalog snapshot that lets a remembered login show its nodes
// before the network answers, and the built-in catalog shown before that.
#include "vpn_state.h"

#include <support/race.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// The catalog request and the end of a session wait this long for the disk.
constexpr auto snapshotWaitLimit = 2s;

std::exception_ptr gaveUp()
{
    return std::make_exception_ptr(std::runtime_error("snapshot still busy"));
}

} // namespace

QCoro::Task<void> VpnState::_saveCatalogSnapshot(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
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
QCoro::Task<void> VpnState::storeSnapshotBriefly(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                                 QDateTime time)
{
    if (m_catalog.snapshotWrite().isRunning())
        co_return;
    auto write =
        m_catalog.snapshotWrite().join([this, client, list, time] { return _saveCatalogSnapshot(client, list, time); });
    co_await settle(withTimeout(m_clock, snapshotWaitLimit, std::move(write), gaveUp));
}

QCoro::Task<void> VpnState::_restoreCatalogSnapshot(std::shared_ptr<ControllerApi> client, Session session)
{
    if (!m_session.deviceId())
        co_return;
    const AwaitGuard guard(this, [this, client] { return m_session.api() == client && !m_disposed; });
    auto snapshot =
        co_await settle(m_catalogSnapshots.read(client->origin(), *m_session.deviceId(), session, m_clock.now()));
    if (!guard.current() || !snapshot.ok() || !snapshot.value())
        co_return;
    m_catalog.replaceNodes(snapshot.value()->nodes, snapshot.value()->savedAt.toLocalTime(), true);
}

// At the end of a session: no earlier write may bring the file back, a write
// in flight gets a moment to finish, then the snapshot goes.
QCoro::Task<void> VpnState::dropSnapshot()
{
    m_catalogSnapshots.cancelPendingWrites();
    if (m_catalog.snapshotWrite().isRunning())
        co_await settle(withTimeout(m_clock, snapshotWaitLimit, m_catalog.snapshotWrite().join({}), gaveUp));
    co_await settle(withTimeout(m_clock, snapshotWaitLimit, m_catalogSnapshots.clear(), gaveUp));
}

} // namespace tavrin
