#pragma once

#include <core/network/physical_interface.h>

#include <model/node_measurement.h>
#include <model/proxy_profile.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// The user's connection as a node test sees it: the driver's generation and
// its running TUN adapter. A test that is still being set up when either
// changes may be about to measure over a route that is gone.
struct MeasurementRoute {
    quint64 generation = 0;
    std::optional<OwnedTun> activeTun;
};

// What the node tests run over; the driver fills it from its own seams.
struct NodeMeasurementSeams {
    Clock *clock = nullptr;
    // The core's verified absolute path; throws CoreFailure.
    std::function<QCoro::Task<QString>()> findExecutable;
    // The physical adapter towards a node, as the driver's seam of that name.
    std::function<QCoro::Task<PhysicalInterface>(QString host, std::optional<OwnedTun> ownedTun)> resolveInterface;
    QProcessEnvironment environment;
    // A port the system reports free on 127.0.0.1; may repeat itself.
    std::function<quint16()> freePort;
};

struct NodeMeasurementRunsState;

// The isolated node tests of one driver: each runs its own short-lived core
// instance on a loopback port of its own, which lets only the probe hosts
// through to the node, so the user's connection neither carries nor notices
// it. At most one test per node; any number of nodes at once. Every instance
// is killed when its test ends, and any still tracked when this goes.
class NodeMeasurementRuns {
public:
    // `route` is read at the start of a test's set-up and again at its end.
    NodeMeasurementRuns(NodeMeasurementSeams seams, std::function<MeasurementRoute()> route);
    ~NodeMeasurementRuns();
    NodeMeasurementRuns(const NodeMeasurementRuns &) = delete;
    NodeMeasurementRuns &operator=(const NodeMeasurementRuns &) = delete;

    // Proves `profile`'s exit through a fresh instance, then measures the
    // latency and, with `includeDownload`, the download (running samples in
    // Mbit/s to `onDownloadSample`). `quick` uses the short limits. Throws
    // CoreFailure, after the instance was stopped.
    QCoro::Task<NodeMeasurement> measure(ProxyProfile profile, std::function<void(double)> onDownloadSample, bool quick,
                                         bool includeDownload);
    // Aborts the test of `nodeId`, if any, and waits for its clean-up.
    // Throws CoreFailure when its instance was not seen ending.
    QCoro::Task<void> cancel(QString nodeId);
    // Aborts every test and waits for every clean-up. Throws the first
    // CoreFailure of an instance not seen ending, after all were waited for.
    QCoro::Task<void> cancelAll();

    // Instances killed but not seen ending, kept until their end arrives.
    int lingeringInstances() const;

private:
    // Shared with the tests in flight, which may outlive this object.
    std::shared_ptr<NodeMeasurementRunsState> m_state;
};

} // namespace tavrin
