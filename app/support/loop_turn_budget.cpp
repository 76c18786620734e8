#include "loop_turn_budget.h"

#include <QMetaObject>
#include <QObject>

namespace tavrin {

LoopTurnBudget::LoopTurnBudget(Now now, Nanoseconds limit)
    : m_now(std::move(now)), m_limit(limit), m_context(std::make_unique<QObject>())
{
    if (!m_now)
        m_now = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
}

LoopTurnBudget::~LoopTurnBudget() = default;

LoopTurnBudget &LoopTurnBudget::forThisThread()
{
    static thread_local LoopTurnBudget budget;
    return budget;
}

bool LoopTurnBudget::mayRunNow()
{
    // The first piece of a turn always runs, so work gets done whatever the
    // limit and however long one piece takes.
    if (!m_turnOpen) {
        openTurn();
        return true;
    }
    return m_now() - m_turnStart <= m_limit;
}

void LoopTurnBudget::defer(std::function<void()> work)
{
    m_deferred.push_back(std::move(work));
    if (!m_turnOpen)
        openTurn();
}

void LoopTurnBudget::openTurn()
{
    m_turnOpen = true;
    m_turnStart = m_now();
    // A posted call runs only once the loop has come round again, after the
    // timers and sockets that were ready in this turn.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { closeTurn(); }, Qt::QueuedConnection);
}

void LoopTurnBudget::closeTurn()
{
    m_turnOpen = false;
    while (!m_deferred.empty() && mayRunNow()) {
        auto work = std::move(m_deferred.front());
        m_deferred.pop_front();
        work();
    }
}

} // namespace tavrin
