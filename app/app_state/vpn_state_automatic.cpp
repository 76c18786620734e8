/*
 * Runs an automatic connection: it refreshes the catalog and usage, tests the eligible nodes,
 * ranks those that passed and hands the ranking to _connectCandidates. One generation number, read
 * at the start, ties the steps together; after each wait the run goes on only while that number
 * and the API client are still current. A shared cancellation set travels with the run, so a
 * disconnect can cancel it from outside. However the steps end, the clean-up follows as long as
 * this object still exists.
 */
#include "vpn_state.h"

#include <app_state/measurement/automatic_ranking.h>
#include <app_state/measurement/measurement_engine.h>

#include <model/core_failure.h>
#include <model/node_recommendation.h>
#include <support/race.h>

#include <QSet>

#include <stdexcept>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// A refresh that takes longer is ignored: the run goes on with what it has.
constexpr Milliseconds automaticRefreshLimit = 6s;

} // namespace

bool VpnState::_eligibleForAutomatic(const NodeEntry &node) const
{
    // The quota belongs to the account, not the node, so once it is used up no node is eligible
    // and the candidate list comes out empty.
    return (node.canConnect || node.canTestDirect) && !_quotaExhausted();
}

// Throws only for a failure that means the session has ended; a timeout or other failed request is
// dropped. The 6 s limit is shorter than the 22 s the fetches allow themselves, so a slow fetch
// cannot hold up the run that long.
QCoro::Task<void> VpnState::_refreshAutomaticData(std::shared_ptr<ControllerApi> api, bool includeUsage)
{
    const auto limited = [this](QCoro::Task<void> request) {
        return settle(withTimeout(m_clock, automaticRefreshLimit, std::move(request), [] {
            return std::make_exception_ptr(std::runtime_error("the refresh took too long"));
        }));
    };
    // Both requests are started before either is awaited, so their limits overlap: two slow
    // requests cost about 6 s together, not 12 s.
    auto catalog = limited(_requestCatalog(api));
    std::optional<QCoro::Task<Outcome<void>>> usage;
    if (includeUsage)
        usage.emplace(limited(_requestUsage(api)));
    const auto catalogOutcome = co_await std::move(catalog);
    const auto usageOutcome = usage ? co_await std::move(*usage) : Outcome<void>::succeeded(true);
    // Only an ended session matters; stale data is better than no run.
    for (const auto &failure : {catalogOutcome.failure(), usageOutcome.failure()}) {
        if (_invalidSession(failure))
            std::rethrow_exception(failure);
    }
}

QCoro::Task<void> VpnState::connectAutomatically()
{
    const std::shared_ptr<ControllerApi> api = m_session.api();
    // _connectionReady() comes last because it may replace the notice; the other refusals are
    // silent.
    if (m_measurements.measuringManually() || !api || !m_session.deviceId() || !_connectionReady())
        co_return;
    m_connection.supersede();
    // Read after supersede(), so that the number names this attempt and not the one it displaces.
    const int run = m_connection.connectionGeneration();
    const auto cancellations = std::make_shared<GrantCancellationSet>();
    m_measurements.setAutomaticGeneration(run);
    m_measurements.setAutomaticCancellations(cancellations);
    m_measurements.setAutomaticTestingDone(false);
    m_measurements.setAutomaticTotal(0);
    m_measurements.setAutomaticTested(0);
    m_notice.reset();
    m_connection.setActiveNode(std::nullopt);
    _notify();

    const AwaitGuard guard = _connectionGuard(api, run);
    const auto outcome = co_await settle(_automaticSteps(api, run, cancellations));
    // Only alive() is asked here: a superseded run must still reach its clean-up below.
    if (!guard.alive())
        co_return;
    // A run that was superseded, for instance by a disconnect, must not write its failure over the
    // newer phase and notice.
    if (!outcome.ok() && guard.current()) {
        if (_invalidSession(outcome.failure())) {
            co_await _endSession(false, failureText(outcome.failure()));
            if (!guard.alive())
                co_return;
        } else {
            m_connection.setPhase(ConnectionPhase::failed);
            m_notice = failureText(outcome.failure());
        }
    }
    _finishAutomaticRun(run, cancellations);
}

QCoro::Task<void> VpnState::_automaticSteps(std::shared_ptr<ControllerApi> api, int run,
                                            std::shared_ptr<GrantCancellationSet> cancellations)
{
    const AwaitGuard guard = _connectionGuard(api, run);
    co_await _refreshAutomaticData(api, true);
    if (!guard.current())
        co_return;

    QList<NodeEntry> candidates;
    // The first entry with a given id wins, so a node listed twice is tested and counted once.
    QSet<QString> seen;
    for (const NodeEntry &node : m_catalog.nodes()) {
        if (_eligibleForAutomatic(node) && !seen.contains(node.id)) {
            seen.insert(node.id);
            candidates.append(node);
        }
    }
    if (candidates.isEmpty()) {
        m_connection.setPhase(ConnectionPhase::failed);
        m_notice = _quotaExhausted() ? QStringLiteral("本月账号额度已用完") : QStringLiteral("当前没有可检测的节点");
        co_return;
    }
    m_measurements.setAutomaticTotal(int(candidates.size()));
    QList<QString> ids;
    for (const NodeEntry &node : candidates)
        ids.append(node.id);
    m_measurements.queue(ids);
    _notify();

    CandidateRunOptions options;
    options.requireLatency = true;
    // Raises the progress by one per finished candidate, whatever its result: with a total of 5,
    // the third one turns 2 into 3.
    options.onCandidateDone = [this] { m_measurements.setAutomaticTested(m_measurements.automaticTested() + 1); };
    const auto passed = co_await m_engine._measureCandidates(
        candidates, m_engine.driver(), api, *m_session.deviceId(), cancellations,
        [this, api, run] { return m_connection.connectionGeneration() == run && _current(api); }, true, options);
    if (!guard.current())
        co_return;
    // The catalog may have changed during the tests, so eligibility is judged again on the fresh
    // list and a node that has gone is not ranked. Usage is not fetched a second time.
    co_await _refreshAutomaticData(api, false);
    if (!guard.current())
        co_return;

    QList<NodeEntry> stillEligible;
    for (const NodeEntry &node : m_catalog.nodes()) {
        if (_eligibleForAutomatic(node))
            stillEligible.append(node);
    }
    const QList<NodeEntry> ranked = rankAutomaticNodes(automaticRankingSamples(stillEligible, passed), m_clock.now());
    if (ranked.isEmpty()) {
        m_connection.setPhase(ConnectionPhase::failed);
        // The number is that of the candidates taken into the test, not of those that passed.
        m_notice = QStringLiteral("已检测 %1 台，没有可验证出口和延迟的候选节点。").arg(candidates.size());
        co_return;
    }
    m_measurements.setAutomaticTestingDone(true);
    // Passing on the tested profiles lets _connectCandidates reuse a grant instead of requesting
    // another one.
    QHash<QString, ProxyProfile> testedProfiles;
    for (const auto &[nodeId, candidate] : passed)
        testedProfiles.insert(nodeId, candidate.profile);
    co_await _connectCandidates(ranked, run, testedProfiles);
}

// A newer run may already have stored its own set and number, so each is cleared only if it is
// still this run's. The run's own grants are cancelled in either case.
void VpnState::_finishAutomaticRun(int run, const std::shared_ptr<GrantCancellationSet> &cancellations)
{
    cancellations->cancelAll();
    if (m_measurements.automaticCancellations() == cancellations)
        m_measurements.setAutomaticCancellations(nullptr);
    if (m_measurements.automaticGeneration() == run) {
        m_measurements.setAutomaticGeneration(std::nullopt);
        m_measurements.setAutomaticTestingDone(false);
        // Once a newer connection attempt has begun, the probe progress is left alone.
        if (m_connection.connectionGeneration() == run)
            _clearProbeProgress();
    }
    _notify();
}

} // namespace tavrin
