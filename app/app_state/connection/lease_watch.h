#pragma once

#include <api/grant_cancellation.h>
#include <model/proxy_profile.h>
#include <support/subscription.h>

#include <QDateTime>

#include <memory>
#include <optional>

namespace tavrin {

// The grant a published connection runs on and what watches it: the expiry
// and renewal timers, the renewal in flight, and the periodic exit check
// with its run of failures.
struct LeaseWatch {
    std::optional<ProxyProfile> lease;
    std::optional<QDateTime> leaseExpiresAt;
    Subscription leaseExpiryTimer;
    Subscription leaseRenewalTimer;
    std::shared_ptr<GrantCancellation> renewCancellation;
    Subscription exitCheckTimer;
    std::optional<int> exitCheckGeneration; // the generation whose check is running
    int exitCheckFailures = 0;

    // Drops the lease, stops every timer and cancels a renewal in flight.
    void clear()
    {
        leaseExpiryTimer.release();
        leaseRenewalTimer.release();
        exitCheckTimer.release();
        exitCheckGeneration.reset();
        exitCheckFailures = 0;
        if (const auto renewal = std::exchange(renewCancellation, {}))
            renewal->cancel();
        lease.reset();
        leaseExpiresAt.reset();
    }
};

} // namespace tavrin
