#include "node_measurement_runs.h"

#include "node_measurement_config.h"
#include "node_measurements.h"
#include <core/probes/exit_probe.h>
#include <core/probes/node_latency_client.h>
#include <core/probes/probe_timeout.h>
#include <core/xray/core_adapter.h>
#include <core/xray/loopback_ports.h>
#include <model/failures/core_failure.h>
#include <model/texts/core_texts.h>
#include <model/texts/measurement_texts.h>

#include <support/await_guard.h>
#include <support/child_process.h>
#include <support/detached.h>
#include <support/failure_as.h>
#include <support/http_client.h>
#include <support/race.h>
#include <support/shared_operation.h>

#include <QSet>

#include <map>
#include <vector>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// Limits of one test; `quick` is the short set.
struct RunLimits {
    Milliseconds exitCheck;
    Milliseconds latencyAttempt;
    qint64 downloadBytes;
    Milliseconds download;
};

RunLimits limitsFor(bool quick)
{
    if (quick)
        return {5s, 3s, 524288, 5s};
    return {12s, 5s, 2097152, 20s};
}

constexpr Milliseconds latencySampleLimit = 12s;
constexpr Milliseconds exitProbeConnectLimit = 8s;
constexpr Milliseconds executableCheckLimit = 10s;
constexpr Milliseconds instanceStopGrace = 3s;
constexpr Milliseconds portRetryPause = 150ms;
constexpr int portTries = 24;
// The system hands out a released port again soon, but not this often in a
// row; a source that does is broken, and the test ends instead of spinning.
constexpr int portRequests = 64;

bool sameRoute(const MeasurementRoute &a, const MeasurementRoute &b)
{
    if (a.generation != b.generation || a.activeTun.has_value() != b.activeTun.has_value())
        return false;
    return !a.activeTun
        || (a.activeTun->name() == b.activeTun->name() && a.activeTun->physical() == b.activeTun->physical());
}

// What a failed test tells its caller.
std::exception_ptr runFailure(std::exception_ptr failure, bool cancelled)
{
    if (cancelled)
        return std::make_exception_ptr(CoreFailure(measurementCancelledText()));
    if (failureAs<CoreFailure>(failure))
        return failure;
    if (failureAs<ProbeTimeout>(failure) || failureAs<HttpTimeout>(failure))
        return std::make_exception_ptr(CoreFailure(measurementTimedOutText()));
    return std::make_exception_ptr(CoreFailure(measurementUnfinishedText()));
}

// The text a failed latency sample leaves in the result; none for a fault
// that must end the test.
std::optional<QString> latencyFailureText(const std::exception_ptr &failure)
{
    if (const auto *refused = failureAs<CoreFailure>(failure))
        return refused->message;
    if (failureAs<ProbeTimeout>(failure) || failureAs<HttpTimeout>(failure))
        return latencyTimedOutText();
    if (failureAs<HttpTransportError>(failure))
        return latencyUnreachableText();
    return std::nullopt;
}

// The same for the download. The transport's own stage limits are the
// download running out of time as much as its deadline is.
std::optional<QString> downloadFailureText(const std::exception_ptr &failure)
{
    if (const auto *refused = failureAs<CoreFailure>(failure))
        return refused->message;
    if (failureAs<HttpTimeout>(failure))
        return downloadTimedOutText();
    if (const auto *error = failureAs<HttpTransportError>(failure)) {
        if (error->kind == HttpTransportError::Kind::malformed)
            return downloadIncompleteAnswerText();
        return downloadConnectionBrokenText();
    }
    return std::nullopt;
}

// The latency sample holds its client itself: past the whole-sample limit
// it runs on until the closed client fails it.
QCoro::Task<int> latencyThrough(Clock &clock, std::shared_ptr<ProbeClient> client, Milliseconds attemptLimit)
{
    const int latency = co_await sampleNodeLatency(clock, *client, attemptLimit);
    co_return latency;
}

// One test: its grant and options, what it started, and how far it got.
struct MeasurementRun {
    explicit MeasurementRun(ProxyProfile profile) : profile(std::move(profile)) {}

    ProxyProfile profile;
    std::function<void(double)> onDownloadSample;
    bool quick = false;
    bool includeDownload = false;
    bool cancelled = false;
    bool exited = false;
    std::shared_ptr<ChildProcess> process;
    std::shared_ptr<HttpClient> exitClient;
    std::shared_ptr<ProbeClient> latencyClient;
    std::optional<quint16> port;
    MeasurementRoute route; // as captured when the set-up began
    Completion<void> done;  // settled once the clean-up has finished
};

QCoro::Task<void> askToEnd(std::shared_ptr<ChildProcess> process, Clock &clock)
{
    co_await process->askToEnd(clock, instanceStopGrace);
}

// The run's abort: every network wait fails at once and the instance is
// asked to end; the run's next check then ends it.
void abortRun(MeasurementRun &run, Clock &clock)
{
    run.cancelled = true;
    if (run.exitClient)
        run.exitClient->forceClose();
    if (run.latencyClient)
        run.latencyClient->forceClose();
    if (run.process)
        runDetached(askToEnd(run.process, clock), [](std::exception_ptr) {});
}

} // namespace

struct NodeMeasurementRunsState {
    NodeMeasurementSeams seams;
    std::function<MeasurementRoute()> route;
    std::map<QString, std::shared_ptr<MeasurementRun>> runs;
    QSet<quint16> ports;
    SharedOperation<QString> executableCheck;
    std::vector<std::shared_ptr<ChildProcess>> lingering; // killed, end not seen yet
    bool disposed = false;                                // the driver is gone

    Clock &clock() const { return *seams.clock; }

    // Cancelled, instance gone, grant expired: in this order.
    void ensureRunning(const MeasurementRun &run) const
    {
        if (run.cancelled || disposed)
            throw CoreFailure(measurementCancelledText());
        if (run.exited)
            throw CoreFailure(measurementCoreExitedText());
        if (clock().now() >= run.profile.expiresAt())
            throw CoreFailure(measurementGrantExpiredText());
    }

    // The user's connection has not changed since the set-up began.
    void ensureProbeRoute(const MeasurementRun &run) const
    {
        if (disposed)
            throw CoreFailure(measurementCancelledText());
        if (!sameRoute(route(), run.route))
            throw CoreFailure(measurementRouteChangedText());
    }
};

namespace {

using State = NodeMeasurementRunsState;
using Run = MeasurementRun;
using StatePtr = std::shared_ptr<State>;
using RunPtr = std::shared_ptr<Run>;

// One core verification at a time, shared by every test that starts while
// it runs.
QCoro::Task<QString> verifyExecutable(StatePtr state)
{
    return state->executableCheck.join([state] {
        return withTimeout(state->clock(), executableCheckLimit, state->seams.findExecutable(),
                           [] { return std::make_exception_ptr(CoreFailure(measurementCheckTimedOutText())); });
    });
}

void reservePort(State &state, Run &run)
{
    for (int request = 0; request < portRequests; ++request) {
        state.ensureRunning(run);
        const quint16 port = state.seams.freePort();
        if (!state.ports.contains(port)) {
            state.ports.insert(port);
            run.port = port;
            return;
        }
    }
    throw std::runtime_error("the free port source kept answering reserved ports");
}

QCoro::Task<void> watchExit(RunPtr run, std::shared_ptr<ChildProcess> process)
{
    co_await process->exited();
    run->exited = true;
}

QCoro::Task<void> startInstance(StatePtr state, RunPtr run, QString executable, PhysicalInterface physical)
{
    state->ensureRunning(*run);
    const auto configuration =
        nodeMeasurementConfig(run->profile, *run->port, physical.name(), run->includeDownload).dump();
    run->process = std::make_shared<ChildProcess>(coreLaunch(
        state->seams.environment, executable, QByteArray::fromStdString(configuration), CoreInvocation::run));
    co_await run->process->start();
    runDetached(watchExit(run, run->process), [](std::exception_ptr) {});
    state->ensureRunning(*run);
    state->ensureProbeRoute(*run);
}

QCoro::Task<void> awaitInstancePort(StatePtr state, RunPtr run)
{
    for (int attempt = 0; attempt < portTries; ++attempt) {
        state->ensureRunning(*run);
        const bool accepted = co_await loopbackPortAccepts(state->clock(), *run->port);
        if (accepted)
            co_return;
        co_await state->clock().sleep(portRetryPause);
    }
    throw CoreFailure(measurementCoreUnstartedText());
}

// Registered to instance ready: verified core, interface, port, instance.
QCoro::Task<void> prepare(StatePtr state, RunPtr run)
{
    state->ensureRunning(*run);
    const QString executable = co_await verifyExecutable(state);
    state->ensureRunning(*run);

    run->route = state->route();
    const PhysicalInterface physical =
        co_await state->seams.resolveInterface(run->profile.host(), run->route.activeTun);
    state->ensureProbeRoute(*run);

    reservePort(*state, *run);
    co_await startInstance(state, run, executable, physical);
    co_await awaitInstancePort(state, run);
}

QCoro::Task<std::optional<int>> verifyExit(StatePtr state, RunPtr run, RunLimits limits)
{
    state->ensureRunning(*run);
    run->exitClient = std::make_shared<HttpClient>(state->clock(), ProxyChoice::loopbackHttpProxy, *run->port,
                                                   HttpLimits{exitProbeConnectLimit, std::nullopt});
    const ConnectionEvidence evidence = co_await probeExit(state->clock(), run->profile, *run->port,
                                                           run->exitClient.get(), std::nullopt, limits.exitCheck);
    state->ensureRunning(*run);
    co_return evidence.latencyMs();
}

QCoro::Task<void> measureLatency(StatePtr state, RunPtr run, RunLimits limits, NodeMeasurement &result)
{
    const auto client = std::shared_ptr<ProbeClient>(createNodeLatencyClient(state->clock(), *run->port));
    run->latencyClient = client;
    auto sampled = co_await settle(withTimeout(state->clock(), latencySampleLimit,
                                               latencyThrough(state->clock(), client, limits.latencyAttempt), [client] {
                                                   client->forceClose();
                                                   return std::make_exception_ptr(ProbeTimeout(latencySampleLimit));
                                               }));
    client->forceClose();
    run->latencyClient.reset();
    if (sampled.ok()) {
        result.probeLatencyMs = sampled.value();
        co_return;
    }
    result.latencyError = latencyFailureText(sampled.failure());
    if (!result.latencyError)
        sampled.rethrow();
}

QCoro::Task<void> measureDownload(StatePtr state, RunPtr run, RunLimits limits, NodeMeasurement &result)
{
    // A cancelled run's last samples would arrive after its caller moved on.
    auto progress = [run](double mbps) {
        if (!run->cancelled && run->onDownloadSample)
            run->onDownloadSample(mbps);
    };
    auto downloaded = co_await settle(
        sampleNodeDownload(state->clock(), *run->exitClient, progress, limits.downloadBytes, limits.download));
    if (downloaded.ok()) {
        result.downloadMbps = downloaded.value();
        co_return;
    }
    result.downloadError = downloadFailureText(downloaded.failure());
    if (!result.downloadError)
        downloaded.rethrow();
}

QCoro::Task<NodeMeasurement> runSteps(StatePtr state, RunPtr run)
{
    const RunLimits limits = limitsFor(run->quick);
    co_await prepare(state, run);
    NodeMeasurement result;
    result.exitLatencyMs = co_await verifyExit(state, run, limits);
    state->ensureRunning(*run);
    if (run->quick && !run->includeDownload)
        co_return result;
    co_await measureLatency(state, run, limits, result);
    state->ensureRunning(*run);
    if (run->includeDownload) {
        co_await measureDownload(state, run, limits, result);
        state->ensureRunning(*run);
    }
    co_return result;
}

QCoro::Task<void> forgetOnceEnded(StatePtr state, std::shared_ptr<ChildProcess> process)
{
    co_await process->exited();
    std::erase(state->lingering, process);
}

// Stops the instance: the ordinary stop, the forced one at 3 s, and 1 s
// more to see it end. One not seen ending is kept and reported.
QCoro::Task<void> stopInstance(StatePtr state, std::shared_ptr<ChildProcess> process)
{
    bool ended = co_await process->askToEnd(state->clock(), instanceStopGrace);
    if (!ended)
        ended = co_await process->kill(state->clock(), coreForcedStopGrace);
    if (ended)
        co_return;
    state->lingering.push_back(process);
    runDetached(forgetOnceEnded(state, process), [](std::exception_ptr) {});
    throw CoreFailure(unconfirmedCoreStopText());
}

// Every path ends here: nothing the run opened, started or reserved is
// left behind, and `done` tells the run's cancellers how that went.
QCoro::Task<void> cleanUp(StatePtr state, RunPtr run, QString nodeId)
{
    if (run->exitClient)
        run->exitClient->forceClose();
    std::exception_ptr failure;
    if (run->process) {
        auto stopped = co_await settle(stopInstance(state, run->process));
        failure = stopped.failure();
    }
    if (run->port)
        state->ports.remove(*run->port);
    const auto entry = state->runs.find(nodeId);
    if (entry != state->runs.end() && entry->second == run)
        state->runs.erase(entry);
    if (failure)
        run->done.fail(failure);
    else
        run->done.resolve();
}

QCoro::Task<void> awaitCleanUps(std::vector<RunPtr> runs)
{
    std::exception_ptr first;
    for (const RunPtr &run : runs) {
        auto cleaned = co_await settle(run->done.wait());
        if (!first)
            first = cleaned.failure();
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace

NodeMeasurementRuns::NodeMeasurementRuns(NodeMeasurementSeams seams, std::function<MeasurementRoute()> route)
    : m_state(std::make_shared<NodeMeasurementRunsState>())
{
    m_state->seams = std::move(seams);
    m_state->route = std::move(route);
}

// The tests in flight fail at their next step; no instance outlives the
// driver, whether or not its test got to stop it.
NodeMeasurementRuns::~NodeMeasurementRuns()
{
    m_state->disposed = true;
    for (const auto &[nodeId, run] : std::exchange(m_state->runs, {})) {
        abortRun(*run, m_state->clock());
        if (run->process)
            run->process->killNow();
    }
    for (const auto &process : m_state->lingering)
        process->killNow();
}

QCoro::Task<NodeMeasurement> NodeMeasurementRuns::measure(ProxyProfile profile,
                                                          std::function<void(double)> onDownloadSample, bool quick,
                                                          bool includeDownload)
{
    const StatePtr state = m_state;
    const QString nodeId = profile.nodeId();
    if (state->runs.contains(nodeId))
        throw CoreFailure(measurementRunningText());
    // Without an expected exit the test would prove nothing.
    if (!profile.expectedEgressIp() && !profile.expectedCountryCode())
        throw CoreFailure(measurementNoExpectedExitText());
    const auto run = std::make_shared<Run>(std::move(profile));
    run->onDownloadSample = std::move(onDownloadSample);
    run->quick = quick;
    run->includeDownload = includeDownload;
    state->runs.emplace(nodeId, run);

    auto outcome = co_await settle(runSteps(state, run));
    const std::exception_ptr failure = outcome.ok() ? nullptr : runFailure(outcome.failure(), run->cancelled);
    auto cleaned = co_await settle(cleanUp(state, run, nodeId));
    cleaned.rethrow();
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome.value();
}

QCoro::Task<void> NodeMeasurementRuns::cancel(QString nodeId)
{
    const StatePtr state = m_state;
    const auto entry = state->runs.find(nodeId);
    if (entry == state->runs.end())
        co_return;
    const RunPtr run = entry->second;
    state->runs.erase(entry);
    abortRun(*run, state->clock());
    co_await run->done.wait();
}

QCoro::Task<void> NodeMeasurementRuns::cancelAll()
{
    const StatePtr state = m_state;
    std::vector<RunPtr> runs;
    for (const auto &[nodeId, run] : std::exchange(state->runs, {}))
        runs.push_back(run);
    for (const RunPtr &run : runs)
        abortRun(*run, state->clock());
    co_await awaitCleanUps(std::move(runs));
}

int NodeMeasurementRuns::lingeringInstances() const
{
    return int(m_state->lingering.size());
}

} // namespace tavrin
