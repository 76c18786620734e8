#pragma once

#include <app_state/measurement/measurement_engine.h>
#include <model/failures/core_failure.h>
#include <support/completion.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace tavrin::test {

// Node tests that do what the test says: answer at once, fail at once, or
// run until the test ends them. Cancelling is confirmed at once unless
// `confirmCancels` is off; it never ends a run, so a late result can be
// played after a stop. Must outlive the client state it serves.
class ScriptedMeasurementDriver {
public:
    QHash<QString, NodeMeasurement> answers; // node id -> its result, at once
    QHash<QString, QString> failures;        // node id -> the text of its CoreFailure, at once
    bool confirmCancels = true;

    MeasurementDriver driver();

    // Tests begun, still running, and the most that ran at once.
    int started() const { return static_cast<int>(m_started.size()); }
    const QStringList &startedNodes() const { return m_started; }
    int alive() const { return m_alive; }
    int mostAlive() const { return m_mostAlive; }
    bool running(const QString &nodeId) const { return m_running.contains(nodeId); }
    // How the test of `nodeId` was asked for: quick, and with a download.
    std::pair<bool, bool> modeOf(const QString &nodeId) const { return m_modes.value(nodeId); }
    int cancelAlls() const { return m_cancelAlls; }
    const QStringList &cancelled() const { return m_cancelled; }

    // The running test of `nodeId` reports a download sample.
    void sample(const QString &nodeId, double mbps) { m_running.value(nodeId).onSample(mbps); }
    // Ends the running test of `nodeId` with `result`, after `samples`.
    void finish(const QString &nodeId, const NodeMeasurement &result, const QList<double> &samples = {});
    void fail(const QString &nodeId, const QString &text);

private:
    struct Run {
        Completion<NodeMeasurement> result;
        std::function<void(double)> onSample;
    };
    QCoro::Task<NodeMeasurement> measure(ProxyProfile profile, std::function<void(double)> onSample, bool quick,
                                         bool includeDownload);
    QCoro::Task<void> confirm();

    QStringList m_started;
    QHash<QString, Run> m_running;
    QHash<QString, std::pair<bool, bool>> m_modes;
    int m_alive = 0;
    int m_mostAlive = 0;
    int m_cancelAlls = 0;
    QStringList m_cancelled;
    Completion<void> m_never;
};

} // namespace tavrin::test
