// The user's node tests, their stop, and what the screens ask about results.
#include "measurement_flow.h"

#include <model/failures/failure_text.h>
#include <model/texts/measurement_texts.h>
#include <support/detached.h>
#include <support/race.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// A run of one node gets less time than a run of several chosen nodes; an all-node run takes its
// limit from the engine instead.
constexpr auto oneNodeDeadline = 65s;
constexpr auto chosenNodesDeadline = 75s;
// Bounds only the wait for the confirmation: once it has passed, the stop is settled anyway and
// the user gets a notice.
constexpr auto stopLimit = 12s;

} // namespace

MeasurementFlow::MeasurementFlow(const FlowContext &context, const SessionState &session, const CatalogState &catalog,
                                 ConnectionState &connection, MeasurementState &measurements, MeasurementEngine &engine,
                                 ConnectionFlow &connect)
    : m_context(context), m_session(session), m_catalog(catalog), m_connection(connection),
      m_measurements(measurements), m_engine(engine), m_connect(connect)
{
}

QCoro::Task<void> MeasurementFlow::measureNodes(QList<NodeEntry> nodes)
{
    co_await _measureNodes(std::move(nodes), false);
}

QCoro::Task<void> MeasurementFlow::measureAllNodes()
{
    co_await _measureNodes(m_catalog.nodes(), true);
}

bool MeasurementFlow::_measurementAllowed(bool all) const
{
    const auto &api = m_session.api();
    // An all-node run needs only a session, while chosen nodes also need quota left, through
    // canMeasure().
    if (all ? !(api && api->session()) : !canMeasure())
        return false;
    // An automatic run blocks a user run only while its generation is the connection's: with both
    // at 7 the run is refused, and once the connection has moved on to 8 the old marker no longer
    // counts.
    return !m_context.disposed() && !m_session.sessionBusy() && !m_measurements.measuringManually()
        && m_measurements.automaticGeneration() != m_connection.connectionGeneration() && m_session.deviceId();
}

QCoro::Task<void> MeasurementFlow::_measureNodes(QList<NodeEntry> nodes, bool all)
{
    if (!_measurementAllowed(all))
        co_return;
    QList<NodeEntry> candidates;
    QList<QString> ids;
    for (NodeEntry &node : nodes) {
        // Keeps the first of several entries with one id, in the given order: A, B, A becomes A,
        // B. The id is stored before the node is moved from.
        if ((all || node.canConnect || node.canTestDirect) && !ids.contains(node.id)) {
            ids.append(node.id);
            candidates.append(std::move(node));
        }
    }
    if (candidates.isEmpty())
        co_return;

    // This pointer is the identity of the run as well as its stop signal: later checks compare it
    // to see whether a newer run has taken over.
    const auto done = std::make_shared<Completion<void>>();
    const auto api = m_session.api();
    const int count = static_cast<int>(candidates.size());
    // No co_await lies between the permission check and this call, so no other run can be started
    // on this thread in between. Chosen nodes pass a total of 0.
    m_measurements.startManualRun(done, all ? count : 0);
    m_measurements.queue(ids);
    m_context.notify();
    const auto stillCurrent = [this, done, api] { return _manualRunCurrent(done, api); };
    const AwaitGuard guard = m_context.guardWhile(stillCurrent);

    CandidateRunOptions options;
    options.all = all;
    options.cancellation = done;
    // `all` is also the quick flag, so chosen nodes get the full test. The returned table is not
    // used, because the engine records each result as it arrives.
    auto engine = m_engine._measureCandidates(std::move(candidates), m_engine.driver(), api, *m_session.deviceId(),
                                              m_measurements.measurementCancellations(), stillCurrent, all, options);
    // The count is taken after duplicates were dropped: one node given twice has 65 s, three
    // different nodes have 75 s.
    const Milliseconds deadline = all ? MeasurementEngine::_allTestDeadline(count)
        : count == 1                  ? oneNodeDeadline
                                      : chosenNodesDeadline;
    // A timeout comes back as a failure like those of the engine, so this flag tells the two
    // apart. Settling `done` also ends the wait, which is how a stop by the user gets through.
    const auto overran = std::make_shared<bool>(false);
    const auto ended =
        co_await settle(withTimeout(m_context.clock(), deadline, unlessSettled(*done, std::move(engine)), [overran] {
            *overran = true;
            return std::make_exception_ptr(CoreFailure(testRunTimedOutText()));
        }));
    if (!guard.alive())
        co_return;
    if (*overran && guard.current()) {
        // The queue must be failed before the cancel, since cancelled candidates end without a
        // result and would show no reason.
        _failQueuedTests(count == 1 ? nodeTestOverranText() : batchTestOverranText());
        _cancelManualMeasurement();
    } else if (!ended.ok() && guard.current()) {
        co_await _endManualRun(done, ended.failure());
        if (!guard.alive())
            co_return;
    }
    // Success, overrun, failure and a stop by the user all meet here, so the run's fields are
    // cleared in one place.
    co_await _finishManualRun(done);
}

bool MeasurementFlow::_manualRunCurrent(const std::shared_ptr<Completion<void>> &done,
                                        const std::shared_ptr<ControllerApi> &api) const
{
    // A settled `done` makes the run stale at once, although its fields stay in place until
    // _finishManualRun clears them.
    return m_measurements.manualTestDone() == done && !done->isSettled() && m_context.sessionCurrent(api);
}

// The engine failed the whole run. An invalid session ends the session,
// whichever run met it; otherwise the run's waiting nodes fail with it.
QCoro::Task<void> MeasurementFlow::_endManualRun(std::shared_ptr<Completion<void>> done, std::exception_ptr failure)
{
    const QString text = failureText(failure);
    if (FlowContext::invalidSession(failure)) {
        // No member is used after this wait; the caller asks its guard before it goes on.
        co_await m_context.sessionCalls.endSession(false, text);
        co_return;
    }
    _failQueuedTests(text);
    m_context.setNotice(text);
    // The cancel acts on whichever run the state holds, so ownership is checked first to spare a
    // newer one.
    if (m_measurements.manualTestDone() == done)
        _cancelManualMeasurement();
}

// Waits for the stop of the run to be confirmed, then clears the run's
// fields, unless a newer run owns them by then.
QCoro::Task<void> MeasurementFlow::_finishManualRun(std::shared_ptr<Completion<void>> done)
{
    // Only the lifetime is guarded here: a stopped run is no longer current but still has to be
    // cleared. Ownership is checked by comparing `done`.
    const AwaitGuard guard = m_context.lifetimeGuard();
    if (m_measurements.manualTestDone() != done)
        co_return;
    if (const auto stop = m_measurements.manualTestStop()) {
        co_await stop->wait();
        if (!guard.alive() || m_measurements.manualTestDone() != done)
            co_return;
    }
    m_measurements.finishManualRun();
    m_measurements.clearProgress();
    m_context.notify();
}

void MeasurementFlow::_failQueuedTests(const QString &text)
{
    // The loop walks its own copy, so recording a failure may change the queue meanwhile.
    const QSet<QString> queued = m_measurements.queuedTests();
    for (const QString &id : queued)
        m_engine._recordMeasurementFailure(id, text);
}

void MeasurementFlow::_cancelManualMeasurement()
{
    const auto done = m_measurements.manualTestDone();
    // A second call for the same run does nothing, so each run gets one stop.
    if (!done || done->isSettled())
        return;
    m_measurements.measurementCancellations()->cancelAll();
    // The state's copy is what others wait on, and the copy handed to _confirmMeasurementStop is
    // the one that gets resolved.
    const Completion<void> stop;
    m_measurements.setManualTestStop(stop);
    runDetached(_confirmMeasurementStop(stop), [](std::exception_ptr) {});
    // The stop is in place before the run learns that it ended.
    done->resolve();
}

QCoro::Task<void> MeasurementFlow::_confirmMeasurementStop(Completion<void> stop)
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    const auto stopped = co_await settle(withTimeout(m_context.clock(), stopLimit, m_engine.cancelAll(), [] {
        return std::make_exception_ptr(CoreFailure(testStopUnconfirmedText()));
    }));
    if (guard.alive() && !stopped.ok() && !m_context.disposed() && !m_session.sessionBusy()) {
        m_context.setNotice(testStopUnconfirmedText());
        m_context.notify();
    }
    // Resolved after a timeout or failure too, or _finishManualRun and stopMeasurements would wait
    // forever. It uses no member, so it also works when the flow is gone.
    stop.resolve();
}

QCoro::Task<void> MeasurementFlow::stopMeasurements()
{
    if (testingAutomatically()) {
        co_await m_connect.disconnect();
        co_return;
    }
    _cancelManualMeasurement();
    // A caller that arrives while a stop is under way waits for that same stop.
    if (const auto stop = m_measurements.manualTestStop())
        co_await stop->wait();
}

DirectTestStatus MeasurementFlow::directTestStatus(const QString &nodeId) const
{
    // A failure is looked up first, so it hides a measurement that is still stored for the node.
    if (m_measurements.failedAt().contains(nodeId))
        return DirectTestStatus::failed;
    if (m_measurements.measurements().contains(nodeId) && m_measurements.measuredAt().contains(nodeId))
        return DirectTestStatus::passed;
    return DirectTestStatus::pending;
}

DirectTestStatus MeasurementFlow::nodeTestStatus(const NodeEntry &node) const
{
    // A queued node shows pending even if it has an older result. Skipped is used only without a
    // result: a node that failed and can no longer be tested still shows failed.
    if (m_measurements.queuedTests().contains(node.id))
        return DirectTestStatus::pending;
    const DirectTestStatus status = directTestStatus(node.id);
    if (status == DirectTestStatus::pending && !node.canConnect && !node.canTestDirect)
        return DirectTestStatus::skipped;
    return status;
}

std::optional<QDateTime> MeasurementFlow::lastMeasurementAt(const QString &nodeId) const
{
    // Same precedence as directTestStatus, so the time shown belongs to the status shown; the two
    // times are not compared.
    if (const auto *failed = m_measurements.failedAt().find(nodeId))
        return *failed;
    if (const auto *measured = m_measurements.measuredAt().find(nodeId))
        return *measured;
    return std::nullopt;
}

std::optional<double> MeasurementFlow::liveSpeedFor(const QString &nodeId) const
{
    // The node's own entry wins over the single live speed, which counts only if it belongs to
    // this node.
    if (const auto speed = m_measurements.liveSpeeds().constFind(nodeId); speed != m_measurements.liveSpeeds().cend())
        return *speed;
    if (m_measurements.liveSpeedNode() == nodeId)
        return m_measurements.liveSpeed();
    return std::nullopt;
}

bool MeasurementFlow::isMeasuringNode(const QString &nodeId) const
{
    return m_measurements.measuringNodes().contains(nodeId) || m_measurements.liveSpeedNode() == nodeId;
}

bool MeasurementFlow::canMeasure() const
{
    const auto &api = m_session.api();
    return api && api->session() && !m_catalog.quotaUsedUp();
}

bool MeasurementFlow::testingAutomatically() const
{
    // Asks about the current generation only, so stopMeasurements disconnects just for an
    // automatic run that still owns the connection.
    return m_measurements.testingIn(m_connection.connectionGeneration());
}

} // namespace tavrin
