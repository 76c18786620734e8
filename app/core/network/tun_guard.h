#pragma once

#include "physical_interface.h"

#include <QCoroTask>
#include <QString>

namespace tavrin {

// The checks that keep a TUN connection safe and reversible: whether one may
// start at all, whether the core's adapter took over the routes, and taking
// the adapter down again after its core stopped.
class TunGuard {
public:
    virtual ~TunGuard() = default;
    // Whether this process runs with the rights a TUN adapter needs.
    virtual bool isElevated() const = 0;
    // Fails with a CoreFailure when TUN mode cannot be switched on now.
    virtual QCoro::Task<void> checkPrerequisites() = 0;
    // Asks for an elevated copy of the client that starts in TUN mode;
    // false when the user refused. Throws CoreFailure.
    virtual QCoro::Task<bool> requestElevationForTun() = 0;
    // A fresh name for the client's adapter, bound to `physical`. Throws
    // CoreFailure when a TUN connection must not start now.
    virtual QCoro::Task<QString> verify(PhysicalInterface physical) = 0;
    // Whether the adapter `name` holds both default routes.
    virtual QCoro::Task<bool> capturesRoutes(QString name) = 0;
    // Makes sure the adapter `name` is down. Throws CoreFailure.
    virtual QCoro::Task<void> restore(QString name) = 0;
};

} // namespace tavrin
