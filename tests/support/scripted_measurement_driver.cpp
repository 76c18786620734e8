#include "scripted_measurement_driver.h"

namespace tavrin::test {

MeasurementDriver ScriptedMeasurementDriver::driver()
{
    return MeasurementDriver{
        [this](ProxyProfile profile, std::function<void(double)> onSample, bool quick, bool includeDownload) {
            return measure(std::move(profile), std::move(onSample), quick, includeDownload);
        },
        [this](QString nodeId) {
            m_cancelled << nodeId;
            return confirm();
        },
        [this] {
            ++m_cancelAlls;
            return confirm();
        }};
}

QCoro::Task<NodeMeasurement> ScriptedMeasurementDriver::measure(ProxyProfile profile,
                                                                std::function<void(double)> onSample, bool quick,
                                                                bool includeDownload)
{
    const QString id = profile.nodeId();
    m_started << id;
    m_modes.insert(id, {quick, includeDownload});
    // A node in both tables gets its answer, not its failure. Such runs count as started but don't
    // enter the alive counts.
    if (answers.contains(id))
        co_return answers.value(id);
    if (failures.contains(id))
        throw CoreFailure(failures.value(id));
    const Run run{Completion<NodeMeasurement>(), std::move(onSample)};
    // The map holds a copy while the coroutine awaits its own, so finish() and fail() rely on
    // copies of a Completion sharing one outcome.
    m_running.insert(id, run);
    m_mostAlive = std::max(m_mostAlive, ++m_alive);
    try {
        auto result = co_await run.result.wait();
        --m_alive;
        co_return result;
    } catch (...) {
        --m_alive;
        throw;
    }
}

QCoro::Task<void> ScriptedMeasurementDriver::confirm()
{
    // The flag is read when the cancel is asked for; turning it on later doesn't release a cancel
    // already waiting on m_never.
    if (!confirmCancels)
        co_await m_never.wait();
}

void ScriptedMeasurementDriver::finish(const QString &nodeId, const NodeMeasurement &result,
                                       const QList<double> &samples)
{
    const Run run = m_running.take(nodeId);
    for (double sample : samples)
        run.onSample(sample);
    run.result.resolve(result);
}

void ScriptedMeasurementDriver::fail(const QString &nodeId, const QString &text)
{
    m_running.take(nodeId).result.fail(std::make_exception_ptr(CoreFailure(text)));
}

} // namespace tavrin::test
