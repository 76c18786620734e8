#pragma once

#include <core/driver/desktop_xray.h>
#include <model/core_failure.h>
#include <model/node_measurement.h>
#include <model/proxy_profile.h>
#include <support/completion.h>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tavrin {

// The calls of the core driver that run and stop node tests. The client
// state reaches the driver only through these, so that the scheduling of
// tests can be exercised against a scripted driver.
struct MeasurementDriver {
    // Tests one node through its grant; the callback gets running download
    // samples in Mbit/s.
    std::function<QCoro::Task<NodeMeasurement>(ProxyProfile profile, std::function<void(double)> onDownloadSample,
                                               bool quick, bool includeDownload)>
        measure;
    // Stops the test of one node and waits until it cleaned up.
    std::function<QCoro::Task<void>(QString nodeId)> cancel;
    // Stops every test and waits until each cleaned up.
    std::function<QCoro::Task<void>()> cancelAll;

    // The calls of `core`, which must outlive every use of them.
    static MeasurementDriver of(DesktopXray &core)
    {
        DesktopXray *driver = &core;
        return MeasurementDriver{
            [driver](ProxyProfile profile, std::function<void(double)> onSample, bool quick, bool includeDownload) {
                return driver->measureNode(std::move(profile), std::move(onSample), quick, includeDownload);
            },
            [driver](QString nodeId) { return driver->cancelMeasurement(std::move(nodeId)); },
            [driver] { return driver->cancelMeasurements(); }};
    }
};

// A node whose test passed: the grant it was tested through and what the
// test found.
struct MeasuredCandidate {
    ProxyProfile profile;
    NodeMeasurement sample;
};

// How one run of node tests is scheduled.
struct CandidateRunOptions {
    // An all-node run: 4 grant requests and 6 tests at a time, no download.
    bool all = false;
    // Completes when the caller stops the run; waiting candidates then end
    // without a result. It must complete at some point.
    std::shared_ptr<Completion<void>> cancellation;
    // Called after each candidate finished, while the run is current.
    std::function<void()> onCandidateDone;
    // A node whose test measured no latency at all counts as failed.
    bool requireLatency = false;
};

// A test run that was stopped may leave a core instance behind: the next
// test must not start until the user tried again.
struct AutomaticCleanupFailure : CoreFailure {
    AutomaticCleanupFailure() : CoreFailure(QStringLiteral("无法确认测速已停止，请重试")) {}
};

} // namespace tavrin
