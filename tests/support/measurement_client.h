#pragma once

#include "scripted_measurement_driver.h"
#include "signed_in_client.h"

namespace tavrin::test {

// A client signed in as "alice" with the given catalog, whose node tests go
// to a scripted driver. Catalog polls stay off.
struct MeasurementClient {
    ScriptedController controller;
    ScriptedMeasurementDriver driver;
    SignedInClient client;

    explicit MeasurementClient(const QList<ScriptedController::CatalogNode> &nodes);
    // `count` connectable nodes named "n1", "n2", ...
    explicit MeasurementClient(int count);

    VpnState &state() { return *client.state; }
    ManualClock &clock() { return client.clock; }
    // The catalog entry of `id`, as the state knows it.
    NodeEntry node(const QString &id) const;
    int grantRequests() const { return controller.count("/v1/connect/grants"); }
};

} // namespace tavrin::test
