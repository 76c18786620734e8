/*
 * Keeps two kinds of data by node id: the results of finished tests and the progress of the run in
 * flight. Recording a result leaves progress alone, so a tested node leaves the queue and the
 * measuring list only through finishCandidate() or clearProgress(). None of these methods emits
 * changed().
 */
#include "measurement_state.h"

namespace tavrin {

void MeasurementState::recordMeasurement(const QString &nodeId, NodeMeasurement measurement, const QDateTime &at)
{
    m_measuredAt.insert(nodeId, at);
    // Without a download figure an older speed time goes too, as the measurement it dated is
    // replaced below.
    if (measurement.downloadMbps)
        m_speedMeasuredAt.insert(nodeId, at);
    else
        m_speedMeasuredAt.remove(nodeId);
    m_measurementFailures.remove(nodeId);
    m_failedAt.remove(nodeId);
    m_measurements.insert(nodeId, std::move(measurement));
}

void MeasurementState::recordFailure(const QString &nodeId, QString text, const QDateTime &at)
{
    // A caller that omits `at` stores a null QDateTime here.
    m_failedAt.insert(nodeId, at);
    m_measurementFailures.insert(nodeId, std::move(text));
    m_measurements.remove(nodeId);
    m_measuredAt.remove(nodeId);
    m_speedMeasuredAt.remove(nodeId);
}

void MeasurementState::queue(const QList<QString> &nodeIds)
{
    for (const QString &id : nodeIds)
        m_queuedTests.insert(id);
}

void MeasurementState::beginMeasuring(const QString &nodeId)
{
    if (!m_measuringNodes.contains(nodeId))
        m_measuringNodes.append(nodeId);
    if (!m_liveSpeedNode)
        m_liveSpeedNode = nodeId;
}

void MeasurementState::setLiveSpeed(const QString &nodeId, double mbps)
{
    m_liveSpeeds.insert(nodeId, mbps);
    // Other nodes' speeds are only kept in the map, where finishCandidate() finds them when the
    // featured place passes on.
    if (m_liveSpeedNode == nodeId)
        m_liveSpeed = mbps;
}

void MeasurementState::finishCandidate(const QString &nodeId)
{
    m_queuedTests.remove(nodeId);
    m_measuringNodes.removeAll(nodeId);
    m_liveSpeeds.remove(nodeId);
    // With A and B testing and A featured, finishing B ends here; finishing A features B with its
    // last speed, or none until B reports one.
    if (m_liveSpeedNode != nodeId)
        return;
    m_liveSpeedNode.reset();
    m_liveSpeed.reset();
    if (m_measuringNodes.isEmpty())
        return;
    m_liveSpeedNode = m_measuringNodes.first();
    if (const auto speed = m_liveSpeeds.constFind(*m_liveSpeedNode); speed != m_liveSpeeds.cend())
        m_liveSpeed = *speed;
}

void MeasurementState::clearProgress()
{
    m_queuedTests.clear();
    m_measuringNodes.clear();
    m_liveSpeeds.clear();
    m_liveSpeedNode.reset();
    m_liveSpeed.reset();
}

void MeasurementState::startManualRun(std::shared_ptr<Completion<void>> done, int total)
{
    m_manualTestDone = std::move(done);
    m_measuringManually = true;
    m_manualTestTotal = total;
}

void MeasurementState::finishManualRun()
{
    // Whoever still waits on the run's end is let go.
    if (const auto done = std::exchange(m_manualTestDone, {}))
        done->resolve();
    m_manualTestStop.reset();
    m_measuringManually = false;
    m_manualTestTotal = 0;
}

// Drops results only; clearProgress() and finishManualRun() clear the run's fields.
void MeasurementState::reset()
{
    m_measurements.clear();
    m_measuredAt.clear();
    m_speedMeasuredAt.clear();
    m_measurementFailures.clear();
    m_failedAt.clear();
}

} // namespace tavrin
