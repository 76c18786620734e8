// The automatic connection: refresh, test every eligible node with the quick
// limits, rank those that passed, and connect down the ranking.
#include "measurement_flow.h"

#include "automatic_ranking.h"

#include <model/failures/core_failure.h>
#include <model/failures/failure_text.h>
#include <model/node_recommendation.h>
#include <model/texts/account_texts.h>
#include <model/texts/measurement_texts.h>
#include <support/race.h>

#include <QSet>

#include <stdexcept>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// A refresh that takes longer is ignored: the run goes on with what it has.
constexpr Milliseconds automaticRefreshLimit = 6s;

} // namespace

bool MeasurementFlow::_eligibleForAutomatic(const NodeEntry &node) const
{
    // Quota is the same for all nodes: once it is used up no node is eligible, which is why
    // _automaticSteps picks its notice by quota when the list is empty.
    return (node.canConnect || node.canTestDirect) && !m_catalog.quotaUsedUp();
}

QList<NodeEntry> MeasurementFlow::_automaticCandidates() const
{
    QList<NodeEntry> candidates;
    QSet<QString> seen;
    for (const NodeEntry &node : m_catalog.nodes()) {
        // The set only detects repeated ids; the list keeps the catalog's order and the first
        // entry of each id.
        if (_eligibleForAutomatic(node) && !seen.contains(node.id)) {
            seen.insert(node.id);
            candidates.append(node);
        }
    }
    return candidates;
}

QCoro::Task<void> MeasurementFlow::_refreshAutomaticData(std::shared_ptr<ControllerApi> api, bool includeUsage)
{
    // Turns a request into an outcome that never throws on await, with a timeout counted as one
    // more failure.
    const auto limited = [this](QCoro::Task<void> request) {
        return settle(withTimeout(m_context.clock(), automaticRefreshLimit, std::move(request), [] {
            return std::make_exception_ptr(std::runtime_error("the refresh took too long"));
        }));
    };
    // QCoro tasks start when called, so both requests run side by side and the two limits overlap
    // instead of adding up to 12 s.
    auto catalog = limited(m_context.sessionCalls.requestCatalog(api));
    std::optional<QCoro::Task<Outcome<void>>> usage;
    if (includeUsage)
        usage.emplace(limited(m_context.sessionCalls.requestUsage(api)));
    const auto catalogOutcome = co_await std::move(catalog);
    // Stands for a usage request that was not made, so the check below needs no separate case.
    auto usageOutcome = Outcome<void>::succeeded(true);
    if (usage) {
        auto usageFetched = co_await std::move(*usage);
        usageOutcome = std::move(usageFetched);
    }
    // Only an ended session matters; stale data is better than no run.
    for (const auto &failure : {catalogOutcome.failure(), usageOutcome.failure()}) {
        if (FlowContext::invalidSession(failure))
            std::rethrow_exception(failure);
    }
}

QCoro::Task<void> MeasurementFlow::connectAutomatically()
{
    const std::shared_ptr<ControllerApi> api = m_session.api();
    if (m_measurements.measuringManually() || !api || !m_session.deviceId() || !m_connect._connectionReady())
        co_return;
    // The generation is read after superseding, so it belongs to this run. Whatever supersedes it
    // later makes the guards below stale.
    m_connection.supersede();
    const int run = m_connection.connectionGeneration();
    const auto cancellations = std::make_shared<GrantCancellationSet>();
    m_measurements.setAutomaticGeneration(run);
    m_measurements.setAutomaticCancellations(cancellations);
    m_measurements.setAutomaticTestingDone(false);
    m_measurements.setAutomaticTotal(0);
    m_measurements.setAutomaticTested(0);
    m_context.setNotice(std::nullopt);
    m_connection.setActiveNode(std::nullopt);
    m_context.notify();

    const AwaitGuard guard = m_context.connectionGuard(api, run);
    // Steps that end early with their own notice return normally, so only thrown failures are
    // handled below.
    const auto outcome = co_await settle(_automaticSteps(api, run, cancellations));
    if (!guard.alive())
        co_return;
    // The failure of a run that was superseded is dropped, so that it cannot overwrite the phase
    // or notice of what replaced it.
    if (!outcome.ok() && guard.current()) {
        if (FlowContext::invalidSession(outcome.failure())) {
            co_await m_context.sessionCalls.endSession(false, failureText(outcome.failure()));
            if (!guard.alive())
                co_return;
        } else {
            m_connection.setPhase(ConnectionPhase::failed);
            m_context.setNotice(failureText(outcome.failure()));
        }
    }
    _finishAutomaticRun(run, cancellations);
}

QCoro::Task<void> MeasurementFlow::_automaticSteps(std::shared_ptr<ControllerApi> api, int run,
                                                   std::shared_ptr<GrantCancellationSet> cancellations)
{
    const AwaitGuard guard = m_context.connectionGuard(api, run);
    // Usage is fetched as well this time, because the quota decides which nodes are eligible.
    co_await _refreshAutomaticData(api, true);
    if (!guard.current())
        co_return;

    const QList<NodeEntry> candidates = _automaticCandidates();
    if (candidates.isEmpty()) {
        m_connection.setPhase(ConnectionPhase::failed);
        m_context.setNotice(m_catalog.quotaUsedUp() ? quotaUsedUpText() : noTestableNodeText());
        co_return;
    }
    // Set after the refresh and without duplicates, so the total matches the number of candidates
    // handed to the engine.
    m_measurements.setAutomaticTotal(int(candidates.size()));
    QList<QString> ids;
    for (const NodeEntry &node : candidates)
        ids.append(node.id);
    m_measurements.queue(ids);
    m_context.notify();

    CandidateRunOptions options;
    options.requireLatency = true;
    options.onCandidateDone = [this] { m_measurements.setAutomaticTested(m_measurements.automaticTested() + 1); };
    // The currency check holds its own `api` and `run`, so results stop being recorded once the
    // session or the connection generation changes.
    const auto passed = co_await m_engine._measureCandidates(
        candidates, m_engine.driver(), api, *m_session.deviceId(), cancellations,
        [this, api, run] { return m_context.connectionCurrent(api, run); }, true, options);
    if (!guard.current())
        co_return;
    // Testing takes time, so the catalog is fetched again before ranking; usage is not.
    co_await _refreshAutomaticData(api, false);
    if (!guard.current())
        co_return;

    QList<NodeEntry> stillEligible;
    for (const NodeEntry &node : m_catalog.nodes()) {
        // Eligibility is asked anew of the refreshed catalog, so ranking starts from the nodes as
        // they are now, not from the tested candidates.
        if (_eligibleForAutomatic(node))
            stillEligible.append(node);
    }
    const QList<NodeEntry> ranked =
        rankAutomaticNodes(automaticRankingSamples(stillEligible, passed), m_context.clock().now());
    if (ranked.isEmpty()) {
        m_connection.setPhase(ConnectionPhase::failed);
        // The count is that of the nodes tested, not of those still eligible.
        m_context.setNotice(noAutomaticCandidateText(candidates.size()));
        co_return;
    }
    // The run keeps its generation while it connects, so this flag is what separates the testing
    // part from the connecting part.
    m_measurements.setAutomaticTestingDone(true);
    // The connect flow receives the profiles the nodes were tested with, keyed by node id.
    QHash<QString, ProxyProfile> testedProfiles;
    for (const auto &[nodeId, candidate] : passed)
        testedProfiles.insert(nodeId, candidate.profile);
    co_await m_connect._connectCandidates(ranked, run, testedProfiles);
}

void MeasurementFlow::_finishAutomaticRun(int run, const std::shared_ptr<GrantCancellationSet> &cancellations)
{
    cancellations->cancelAll();
    // A newer run may have stored its own set already; comparing pointers leaves that one in
    // place.
    if (m_measurements.automaticCancellations() == cancellations)
        m_measurements.setAutomaticCancellations(nullptr);
    // If automatic run 6 replaced run 5, the marker is 6 and run 5 clears nothing.
    if (m_measurements.automaticGeneration() == run) {
        m_measurements.setAutomaticGeneration(std::nullopt);
        m_measurements.setAutomaticTestingDone(false);
        // If something else moved the connection from 5 to 6, the marker of run 5 is cleared but
        // the progress stays, since a user run may have started by then and own it.
        if (m_connection.connectionGeneration() == run)
            m_measurements.clearProgress();
    }
    m_context.notify();
}

} // namespace tavrin
