#include "end_of_session.h"

#include <app_state/vpn_state.h>
#include <support/detached.h>

#include <QEventLoop>
#include <QPointer>

namespace tavrin::host {

namespace {

QCoro::Task<void> stopEverything(VpnState &state, std::function<void()> finished)
{
    co_await state.stopMeasurements();
    co_await state.disconnect();
    finished();
}

} // namespace

EndOfSession::EndOfSession(VpnState &state, std::chrono::milliseconds limit) : m_state(state), m_limit(limit)
{
}

bool EndOfSession::needsTime() const
{
    return m_state.connection().phase() != ConnectionPhase::disconnected || m_state.measurements().measuringManually();
}

void EndOfSession::endNow()
{
    if (m_ended || !needsTime())
        return;
    m_ended = true;
    QEventLoop loop;
    auto done = std::make_shared<bool>(false);
    // The clean-up may outlive the wait when the limit passes first.
    const auto finish = [done, waiting = QPointer<QEventLoop>(&loop)] {
        *done = true;
        if (waiting)
            waiting->quit();
    };
    const Subscription deadline = m_state.clock().singleShot(m_limit, finish);
    // What fails here is past telling anyone: the session is going away.
    runDetached(stopEverything(m_state, finish), [finish](std::exception_ptr) { finish(); });
    if (!*done)
        loop.exec();
}

} // namespace tavrin::host
