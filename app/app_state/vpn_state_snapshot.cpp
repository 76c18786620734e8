// The local catalog snapshot that lets a remembered login show its nodes
// before the network answers, and the built-in catalog shown before that.
#include "vpn_state.h"

#include <model/built_in_catalog.h>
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

const QList<NodeEntry> &VpnState::displayNodes() const
{
    return usingBuiltInCatalog() ? builtInCatalog() : nodes;
}

QCoro::Task<void> VpnState::_saveCatalogSnapshot(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                                 QDateTime time)
{
    // A session that is not remembered never leaves its catalog on disk.
    if (!sessionRemembered || !client->session() || !deviceId)
        co_return;
    try {
        co_await m_catalogSnapshots.save(client->origin(), *deviceId, *client->session(), {list, time.toUTC()});
    } catch (...) {
        // Snapshot failures are never shown; the next fetch tries again.
    }
}

// Starts a snapshot write unless one is still running, and waits for it a
// little; a slow disk never holds up the catalog request longer than that.
QCoro::Task<void> VpnState::storeSnapshotBriefly(std::shared_ptr<ControllerApi> client, QList<NodeEntry> list,
                                                 QDateTime time)
{
    if (snapshotWrite.isRunning())
        co_return;
    auto write = snapshotWrite.join([this, client, list, time] { return _saveCatalogSnapshot(client, list, time); });
    try {
        co_await withTimeout(m_clock, snapshotWaitLimit, std::move(write), gaveUp);
    } catch (...) {
    }
}

QCoro::Task<void> VpnState::_restoreCatalogSnapshot(std::shared_ptr<ControllerApi> client, Session session)
{
    if (!deviceId)
        co_return;
    QPointer<VpnState> self(this);
    std::optional<CatalogSnapshot> snapshot;
    try {
        snapshot = co_await m_catalogSnapshots.read(client->origin(), *deviceId, session, m_clock.now());
    } catch (...) {
        co_return;
    }
    if (!self || !snapshot || api != client || disposed)
        co_return;
    nodes = snapshot->nodes;
    catalogUpdatedAt = snapshot->savedAt.toLocalTime();
    catalogFromSnapshot = true;
}

// At the end of a session: no earlier write may bring the file back, a write
// in flight gets a moment to finish, then the snapshot goes.
QCoro::Task<void> VpnState::dropSnapshot()
{
    m_catalogSnapshots.cancelPendingWrites();
    if (snapshotWrite.isRunning()) {
        try {
            co_await withTimeout(m_clock, snapshotWaitLimit, snapshotWrite.join({}), gaveUp);
        } catch (...) {
        }
    }
    try {
        co_await withTimeout(m_clock, snapshotWaitLimit, m_catalogSnapshots.clear(), gaveUp);
    } catch (...) {
    }
}

} // namespace tavrin
