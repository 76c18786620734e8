/*
 * Takes value snapshots of the VPN state for the catalog page, so that an earlier snapshot can be
 * compared with a later one. The listing's inputs and the connection's live figures go into
 * separate structs, each comparable on its own.
 */
#include "catalog_page_inputs.h"

#include <ui/dashboard/dashboard_activity_of.h>

#include <app_state/vpn_state.h>

namespace tavrin {

CatalogPageInputs CatalogPageInputs::of(const VpnState &state)
{
    const CatalogState &catalog = state.catalog();
    const MeasurementState &measurements = state.measurements();
    const ConnectionState &connection = state.connection();
    // Both conditions are needed, because the active node is dereferenced below for its id. In any
    // other phase, or without an active node, connectedNode stays empty.
    const bool connected = connection.phase() == ConnectionPhase::connected && connection.activeNode();
    return CatalogPageInputs{
        .nodes = catalog.displayNodes(),
        .provisionalCatalog = catalog.usingBuiltInCatalog() || catalog.catalogFromSnapshot(),
        .quotaUsedUp = catalog.quotaUsedUp(),
        .filter = catalog.filter(),
        .favorites = catalog.favorites(),
        .measurements = measurements.measurements(),
        .measuredAt = measurements.measuredAt(),
        .failures = measurements.measurementFailures(),
        .failedAt = measurements.failedAt(),
        .queued = measurements.queuedTests(),
        .measuring = measurements.measuringNodes(),
        .liveSpeeds = measurements.liveSpeeds(),
        .liveSpeedNode = measurements.liveSpeedNode(),
        .liveSpeed = measurements.liveSpeed(),
        .connectedNode = connected ? std::optional(connection.activeNode()->id) : std::nullopt,
        .activity = dashboardActivityOf(state),
    };
}

CatalogLiveFigures CatalogLiveFigures::of(const VpnState &state)
{
    // Filled by position, so the order must match the struct's fields: latency, then download
    // rate.
    return {state.connectedLatencyMs(), currentConnectionStats(state.connection()).downlinkMbps};
}

} // namespace tavrin
