#pragma once

#include <app_state/flow_context.h>
#include <app_state/measurement/measurement_state.h>

#include <core/driver/desktop_xray.h>
#include <model/failures/core_failure.h>
#include <model/node_measurement.h>
#include <model/proxy_profile.h>
#include <model/texts/measurement_texts.h>
#include <support/completion.h>
#include <support/ordered_map.h>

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
    AutomaticCleanupFailure() : CoreFailure(automaticTestsUnstoppedText()) {}
};

struct CandidateRun;
struct CandidateCheck;

// The node-test engine shared by the user's runs and the automatic
// connection: grants and tests for many nodes at once, bounded by gates and
// limits at every wait. It writes only the measurement concern, and only
// while the run that asked is current.
class MeasurementEngine {
public:
    // `driver` runs the tests of every run that does not bring its own.
    MeasurementEngine(const FlowContext &context, MeasurementState &measurements, MeasurementDriver driver);

    // The calls that run and stop the state's node tests.
    const MeasurementDriver &driver() const { return m_driver; }

    // Grants and tests every candidate through `driver`; each result or
    // failure is recorded while `stillCurrent` holds, and the table of passed
    // nodes returned. Throws the run's fatal failure (an invalid session, an
    // unconfirmed clean-up of a quick run).
    QCoro::Task<OrderedMap<QString, MeasuredCandidate>>
    _measureCandidates(QList<NodeEntry> candidates, MeasurementDriver driver, std::shared_ptr<ControllerApi> api,
                       QString deviceId, std::shared_ptr<GrantCancellationSet> grantCancellations,
                       std::function<bool()> stillCurrent, bool quick, CandidateRunOptions options = {});
    // How long an all-node run of `count` nodes may take.
    static Milliseconds _allTestDeadline(int count);
    // Stops every test of the state's driver and waits until they are gone.
    QCoro::Task<void> cancelAll();
    // Records that the node's test failed with `text`, now.
    void _recordMeasurementFailure(const QString &nodeId, QString text);

private:
    // One candidate from grant to result; never throws.
    QCoro::Task<void> _checkCandidate(std::shared_ptr<CandidateRun> run, std::shared_ptr<CandidateCheck> check);
    // The candidate's work, bounded by the run's stop and limit.
    QCoro::Task<std::optional<MeasuredCandidate>> _awaitCandidateWork(std::shared_ptr<CandidateRun> run,
                                                                      std::shared_ptr<CandidateCheck> check);
    // Grant, then test, each through its gate.
    QCoro::Task<std::optional<MeasuredCandidate>> _candidateWork(std::shared_ptr<CandidateRun> run,
                                                                 std::shared_ptr<CandidateCheck> check);
    // The candidate's grant within its limit; none when stopped.
    QCoro::Task<std::optional<ProxyProfile>> _grantCandidate(std::shared_ptr<CandidateRun> run,
                                                             std::shared_ptr<CandidateCheck> check);
    // The candidate's test, with its live speed shown.
    QCoro::Task<std::optional<NodeMeasurement>>
    _runCandidateProbe(std::shared_ptr<CandidateRun> run, std::shared_ptr<CandidateCheck> check, ProxyProfile profile);
    // Records a passed test while the candidate is current.
    void _acceptCandidate(CandidateRun &run, const CandidateCheck &check, MeasuredCandidate candidate);
    // Records a failure; a fatal one ends the run and its tests.
    QCoro::Task<void> _rejectCandidate(std::shared_ptr<CandidateRun> run, std::shared_ptr<CandidateCheck> check,
                                       std::exception_ptr failure);
    // One node's test through `driver`; a quick test is limited to 20
    // seconds, and a test that overran must be confirmed stopped.
    QCoro::Task<NodeMeasurement> _probeCandidate(MeasurementDriver driver, ProxyProfile profile,
                                                 std::function<void(double)> onDownloadSample, bool quick,
                                                 bool includeDownload);
    // Records the node's passed test, now.
    void _recordMeasurement(const QString &nodeId, NodeMeasurement measurement);

    const FlowContext &m_context;
    MeasurementState &m_measurements;
    MeasurementDriver m_driver;
};

} // namespace tavrin
