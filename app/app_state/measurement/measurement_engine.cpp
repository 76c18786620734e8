// The node-test engine shared by the user's runs and the automatic
// connection: grants and tests for many nodes at once, with gates, limits at
// every wait, and results that only a current run may record.
#include "measurement_engine.h"

#include <model/failures/api_failure.h>
#include <model/failures/failure_text.h>
#include <model/texts/measurement_texts.h>

#include <support/detached.h>
#include <support/failure_as.h>
#include <support/race.h>
#include <support/slot_gate.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

constexpr int allGrantSlots = 4;
constexpr int allRunSlots = 6;
// Without the gates of an all-node run the candidates are tested together,
// but never with more live core instances than this.
constexpr int liveRunSlots = 16;
constexpr auto allGrantLimit = 15s;
constexpr auto grantLimit = 42s;
constexpr auto candidateLimit = 65s;
constexpr auto quickLimit = 20s;
constexpr auto cancelLimit = 10s;

template<typename T>
QCoro::Task<std::optional<T>> optionalOf(QCoro::Task<T> task)
{
    auto value = co_await task;
    co_return std::optional<T>(std::move(value));
}

// An invalid session ends every run; a quick test that could not be
// confirmed stopped ends a run that needs each of its tests to be gone.
bool fatalToRun(const CandidateRun &run, const std::exception_ptr &failure);

} // namespace

// What the candidates of one engine run share.
struct CandidateRun {
    MeasurementDriver driver;
    std::shared_ptr<ControllerApi> api;
    QString deviceId;
    std::shared_ptr<GrantCancellationSet> grantCancellations;
    std::function<bool()> stillCurrent;
    bool quick = false;
    CandidateRunOptions options;
    std::unique_ptr<SlotGate> grantGate; // only in an all-node run
    std::unique_ptr<SlotGate> runGate;
    std::exception_ptr fatal; // the first one only
    OrderedMap<QString, MeasuredCandidate> results;

    // Only while the client state lives.
    bool running() const { return !fatal && stillCurrent(); }
};

// One candidate's progress; a candidate that timed out is no longer active.
struct CandidateCheck {
    NodeEntry node;
    bool active = true;
    bool granted = false;
    bool probing = false;
    std::shared_ptr<GrantCancellation> cancellation;

    bool running(const CandidateRun &run) const { return active && run.running(); }
};

namespace {

bool fatalToRun(const CandidateRun &run, const std::exception_ptr &failure)
{
    if (failureAs<AutomaticCleanupFailure>(failure))
        return run.quick && !run.options.all;
    const auto *api = failureAs<ApiFailure>(failure);
    return api && api->status == 401;
}

} // namespace

MeasurementEngine::MeasurementEngine(const FlowContext &context, MeasurementState &measurements,
                                     MeasurementDriver driver)
    : m_context(context), m_measurements(measurements), m_driver(std::move(driver))
{
}

Milliseconds MeasurementEngine::_allTestDeadline(int count)
{
    const int grantRounds = (count + allGrantSlots - 1) / allGrantSlots;
    const int testRounds = (count + allRunSlots - 1) / allRunSlots;
    return Milliseconds(15s) * grantRounds + Milliseconds(30s) * testRounds + 15s;
}

QCoro::Task<OrderedMap<QString, MeasuredCandidate>>
MeasurementEngine::_measureCandidates(QList<NodeEntry> candidates, MeasurementDriver driver,
                                      std::shared_ptr<ControllerApi> api, QString deviceId,
                                      std::shared_ptr<GrantCancellationSet> grantCancellations,
                                      std::function<bool()> stillCurrent, bool quick, CandidateRunOptions options)
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    auto run = std::make_shared<CandidateRun>();
    run->driver = std::move(driver);
    run->api = std::move(api);
    run->deviceId = std::move(deviceId);
    run->grantCancellations = std::move(grantCancellations);
    run->stillCurrent = std::move(stillCurrent);
    run->quick = quick;
    run->options = std::move(options);
    if (run->options.all)
        run->grantGate = std::make_unique<SlotGate>(allGrantSlots);
    run->runGate = std::make_unique<SlotGate>(run->options.all ? allRunSlots : liveRunSlots);

    std::vector<QCoro::Task<void>> checks;
    for (NodeEntry &node : candidates) {
        auto check = std::make_shared<CandidateCheck>();
        check->node = std::move(node);
        checks.push_back(_checkCandidate(run, std::move(check)));
    }
    for (auto &check : checks)
        co_await std::move(check);
    if (!guard.alive())
        co_return {};
    if (run->fatal)
        std::rethrow_exception(run->fatal);
    co_return std::move(run->results);
}

// Never throws: whatever the candidate met is recorded here or dropped.
QCoro::Task<void> MeasurementEngine::_checkCandidate(std::shared_ptr<CandidateRun> run,
                                                     std::shared_ptr<CandidateCheck> check)
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    auto outcome = co_await settle(_awaitCandidateWork(run, check));
    if (!guard.alive())
        co_return;
    if (!outcome.ok())
        co_await _rejectCandidate(run, check, outcome.failure());
    else if (outcome.value())
        _acceptCandidate(*run, *check, std::move(*outcome.value()));
    if (!guard.alive())
        co_return;
    check->active = false;
    if (!run->stillCurrent())
        co_return;
    m_measurements.finishCandidate(check->node.id);
    if (run->options.onCandidateDone)
        run->options.onCandidateDone();
    m_context.notify();
}

// A user's test of chosen nodes also ends each candidate at the run's stop
// and after 65 seconds; other runs rely on the limits of each step.
QCoro::Task<std::optional<MeasuredCandidate>>
MeasurementEngine::_awaitCandidateWork(std::shared_ptr<CandidateRun> run, std::shared_ptr<CandidateCheck> check)
{
    const auto signal = run->options.cancellation;
    if (run->options.all || !signal) {
        auto result = co_await _candidateWork(run, check);
        co_return result;
    }
    const AwaitGuard guard = m_context.lifetimeGuard();
    auto raced = co_await withTimeout(
        m_context.clock(), candidateLimit, unlessSettled(*signal, _candidateWork(run, check)), [guard, run, check] {
            const bool wasRunning = guard.alive() && check->running(*run);
            check->active = false;
            if (check->cancellation)
                check->cancellation->cancel();
            if (wasRunning && check->probing)
                runDetached(run->driver.cancel(check->node.id), [](std::exception_ptr) {});
            return std::make_exception_ptr(
                CoreFailure(check->granted ? nodeTestOverranText() : measurementGrantTimedOutText()));
        });
    co_return raced ? std::move(*raced) : std::nullopt;
}

QCoro::Task<std::optional<MeasuredCandidate>> MeasurementEngine::_candidateWork(std::shared_ptr<CandidateRun> run,
                                                                                std::shared_ptr<CandidateCheck> check)
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    std::function<QCoro::Task<std::optional<ProxyProfile>>()> grant =
        [this, guard, run, check]() -> QCoro::Task<std::optional<ProxyProfile>> {
        if (!guard.alive())
            co_return std::nullopt;
        auto profile = co_await _grantCandidate(run, check);
        co_return profile;
    };
    std::optional<ProxyProfile> profile;
    if (run->grantGate)
        profile = co_await run->grantGate->run(grant);
    else
        profile = co_await grant();
    if (!guard.alive() || !profile || !check->running(*run))
        co_return std::nullopt;
    check->granted = true;
    std::function<QCoro::Task<std::optional<NodeMeasurement>>()> probe =
        [this, guard, run, check, profile]() -> QCoro::Task<std::optional<NodeMeasurement>> {
        if (!guard.alive())
            co_return std::nullopt;
        auto sample = co_await _runCandidateProbe(run, check, *profile);
        co_return sample;
    };
    auto sample = co_await run->runGate->run(probe);
    if (!sample)
        co_return std::nullopt;
    co_return MeasuredCandidate{*profile, std::move(*sample)};
}

QCoro::Task<std::optional<ProxyProfile>> MeasurementEngine::_grantCandidate(std::shared_ptr<CandidateRun> run,
                                                                            std::shared_ptr<CandidateCheck> check)
{
    if (!check->running(*run))
        co_return std::nullopt;
    const auto cancellation = GrantCancellation::create();
    check->cancellation = cancellation;
    run->grantCancellations->add(cancellation);
    auto request = run->api->grant(check->node.id, run->deviceId, !check->node.canConnect, cancellation);
    auto stoppable = run->options.cancellation ? unlessSettled(*run->options.cancellation, std::move(request))
                                               : optionalOf(std::move(request));
    auto outcome = co_await settle(withTimeout(
        m_context.clock(), run->options.all ? allGrantLimit : grantLimit, std::move(stoppable), [cancellation] {
            cancellation->cancel();
            return std::make_exception_ptr(CoreFailure(measurementGrantTimedOutText()));
        }));
    run->grantCancellations->remove(cancellation);
    outcome.rethrow();
    // A stopped run wants no grant: the request must not go on.
    if (!outcome.value())
        cancellation->cancel();
    co_return outcome.value();
}

QCoro::Task<std::optional<NodeMeasurement>> MeasurementEngine::_runCandidateProbe(std::shared_ptr<CandidateRun> run,
                                                                                  std::shared_ptr<CandidateCheck> check,
                                                                                  ProxyProfile profile)
{
    if (!check->running(*run))
        co_return std::nullopt;
    check->probing = true;
    const QString id = check->node.id;
    m_measurements.beginMeasuring(id);
    m_context.notify();
    const AwaitGuard guard = m_context.lifetimeGuard();
    auto onSample = [this, guard, run, check, id](double mbps) {
        if (!guard.alive() || !check->running(*run))
            return;
        m_measurements.setLiveSpeed(id, mbps);
        m_context.notify();
    };
    auto sample = co_await _probeCandidate(run->driver, std::move(profile), onSample, run->quick, !run->options.all);
    co_return sample;
}

QCoro::Task<NodeMeasurement> MeasurementEngine::_probeCandidate(MeasurementDriver driver, ProxyProfile profile,
                                                                std::function<void(double)> onDownloadSample,
                                                                bool quick, bool includeDownload)
{
    Clock &clock = m_context.clock();
    const QString nodeId = profile.nodeId();
    auto measuring = driver.measure(std::move(profile), std::move(onDownloadSample), quick, includeDownload);
    if (!quick) {
        auto sample = co_await std::move(measuring);
        co_return sample;
    }
    const auto overran = std::make_shared<bool>(false);
    auto outcome = co_await settle(withTimeout(clock, quickLimit, std::move(measuring), [overran] {
        *overran = true;
        return std::make_exception_ptr(CoreFailure(quickTestTimedOutText()));
    }));
    if (!*overran) {
        outcome.rethrow();
        co_return std::move(outcome.value());
    }
    // The overrunning test still holds a core instance; until it is gone the
    // node's result means nothing.
    const auto cancelled = co_await settle(withTimeout(
        clock, cancelLimit, driver.cancel(nodeId), [] { return std::make_exception_ptr(AutomaticCleanupFailure()); }));
    if (!cancelled.ok())
        throw AutomaticCleanupFailure();
    throw CoreFailure(quickTestTimedOutText());
}

void MeasurementEngine::_acceptCandidate(CandidateRun &run, const CandidateCheck &check, MeasuredCandidate candidate)
{
    if (!check.running(run))
        return;
    const NodeMeasurement &sample = candidate.sample;
    if (run.options.requireLatency && sample.probeLatencyMs < 1 && sample.exitLatencyMs.value_or(0) < 1) {
        _recordMeasurementFailure(check.node.id, sample.latencyError.value_or(latencyUnmeasuredText()));
        return;
    }
    _recordMeasurement(check.node.id, sample);
    run.results.insert(check.node.id, std::move(candidate));
}

QCoro::Task<void> MeasurementEngine::_rejectCandidate(std::shared_ptr<CandidateRun> run,
                                                      std::shared_ptr<CandidateCheck> check, std::exception_ptr failure)
{
    if (!run->running())
        co_return;
    if (!fatalToRun(*run, failure)) {
        const QString text = failureText(failure);
        _recordMeasurementFailure(check->node.id, check->granted ? text : measurementGrantFailedText(text));
        co_return;
    }
    run->fatal = failure;
    run->grantCancellations->cancelAll();
    // The run has failed already; a clean-up that is not confirmed in time
    // adds nothing to that.
    co_await settle(withTimeout(m_context.clock(), cancelLimit, run->driver.cancelAll(),
                                [] { return std::make_exception_ptr(AutomaticCleanupFailure()); }));
}

QCoro::Task<void> MeasurementEngine::cancelAll()
{
    co_await m_driver.cancelAll();
}

void MeasurementEngine::_recordMeasurement(const QString &nodeId, NodeMeasurement measurement)
{
    m_measurements.recordMeasurement(nodeId, std::move(measurement), m_context.clock().now().toLocalTime());
}

void MeasurementEngine::_recordMeasurementFailure(const QString &nodeId, QString text)
{
    m_measurements.recordFailure(nodeId, std::move(text), m_context.clock().now().toLocalTime());
}

} // namespace tavrin
