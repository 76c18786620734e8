#pragma once

#include <api/grant_cancellation_set.h>
#include <model/direct_test_status.h>
#include <model/node_measurement.h>
#include <support/completion.h>
#include <support/ordered_map.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tavrin {

// What node tests found and the progress of the run in flight. A node has at
// most one result: a passed test drops its failure, a failed one drops its
// measurement; a later test replaces either.
class MeasurementState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY changed)
    Q_PROPERTY(bool measuringManually READ measuringManually NOTIFY changed)
    Q_PROPERTY(int manualTestTotal READ manualTestTotal NOTIFY changed)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY changed)
public:
    using QObject::QObject;

    // Results.
    const OrderedMap<QString, NodeMeasurement> &measurements() const { return m_measurements; }
    const OrderedMap<QString, QDateTime> &measuredAt() const { return m_measuredAt; }
    const OrderedMap<QString, QDateTime> &speedMeasuredAt() const { return m_speedMeasuredAt; }
    const OrderedMap<QString, QString> &measurementFailures() const { return m_measurementFailures; }
    const OrderedMap<QString, QDateTime> &failedAt() const { return m_failedAt; }
    // Some test passed or failed, so the screens show ages that move on.
    bool hasResults() const { return !m_measurements.isEmpty() || !m_measurementFailures.isEmpty(); }

    // `nodeId`'s test passed at `at` with `measurement`.
    void recordMeasurement(const QString &nodeId, NodeMeasurement measurement, const QDateTime &at);
    // `nodeId`'s test, or a connection through it, failed at `at` with `text`.
    void recordFailure(const QString &nodeId, QString text, const QDateTime &at = {});

    // Progress of the run in flight.
    const QSet<QString> &queuedTests() const { return m_queuedTests; }
    const QList<QString> &measuringNodes() const { return m_measuringNodes; }
    const QHash<QString, double> &liveSpeeds() const { return m_liveSpeeds; }
    const std::optional<QString> &liveSpeedNode() const { return m_liveSpeedNode; }
    const std::optional<double> &liveSpeed() const { return m_liveSpeed; }
    int queuedCount() const { return static_cast<int>(m_queuedTests.size()); }

    void queue(const QList<QString> &nodeIds);
    // `nodeId`'s test runs; it is featured when no other node is.
    void beginMeasuring(const QString &nodeId);
    void setLiveSpeed(const QString &nodeId, double mbps);
    // `nodeId` left the run; the featured node passes to the next one testing.
    void finishCandidate(const QString &nodeId);
    // No node waits or is tested.
    void clearProgress();

    // The user's run.
    bool measuringManually() const { return m_measuringManually; }
    int manualTestTotal() const { return m_manualTestTotal; }
    // Completes when the user's run is stopped or ends.
    const std::shared_ptr<Completion<void>> &manualTestDone() const { return m_manualTestDone; }
    // The confirmation that the stopped run's tests are gone.
    const std::optional<Completion<void>> &manualTestStop() const { return m_manualTestStop; }
    const std::shared_ptr<GrantCancellationSet> &measurementCancellations() const { return m_measurementCancellations; }
    // `total` counts the nodes of an all-node run, else 0.
    void startManualRun(std::shared_ptr<Completion<void>> done, int total);
    void setManualTestStop(std::optional<Completion<void>> stop) { m_manualTestStop = std::move(stop); }
    // Settles what is left of the run and clears its fields.
    void finishManualRun();

    // The automatic run, which the connect flow owns.
    const std::optional<int> &automaticGeneration() const { return m_automaticGeneration; }
    const std::shared_ptr<GrantCancellationSet> &automaticCancellations() const { return m_automaticCancellations; }
    bool automaticTestingDone() const { return m_automaticTestingDone; }
    int automaticTotal() const { return m_automaticTotal; }
    int automaticTested() const { return m_automaticTested; }
    // An automatic run owns connection generation `generation` and is still
    // testing.
    bool testingIn(int generation) const { return m_automaticGeneration == generation && !m_automaticTestingDone; }
    void setAutomaticGeneration(std::optional<int> generation) { m_automaticGeneration = generation; }
    void setAutomaticCancellations(std::shared_ptr<GrantCancellationSet> set)
    {
        m_automaticCancellations = std::move(set);
    }
    void setAutomaticTestingDone(bool done) { m_automaticTestingDone = done; }
    void setAutomaticTotal(int total) { m_automaticTotal = total; }
    void setAutomaticTested(int tested) { m_automaticTested = tested; }

    // Results belong to the session that produced them.
    void reset();

signals:
    void changed();

private:
    OrderedMap<QString, NodeMeasurement> m_measurements;
    OrderedMap<QString, QDateTime> m_measuredAt;
    OrderedMap<QString, QDateTime> m_speedMeasuredAt;
    OrderedMap<QString, QString> m_measurementFailures;
    OrderedMap<QString, QDateTime> m_failedAt;

    QSet<QString> m_queuedTests;
    QList<QString> m_measuringNodes;
    QHash<QString, double> m_liveSpeeds;
    std::optional<QString> m_liveSpeedNode;
    std::optional<double> m_liveSpeed;

    bool m_measuringManually = false;
    int m_manualTestTotal = 0;
    std::shared_ptr<Completion<void>> m_manualTestDone;
    std::optional<Completion<void>> m_manualTestStop;
    std::shared_ptr<GrantCancellationSet> m_measurementCancellations = std::make_shared<GrantCancellationSet>();

    std::optional<int> m_automaticGeneration;
    std::shared_ptr<GrantCancellationSet> m_automaticCancellations;
    bool m_automaticTestingDone = false;
    int m_automaticTotal = 0;
    int m_automaticTested = 0;
};

} // namespace tavrin
