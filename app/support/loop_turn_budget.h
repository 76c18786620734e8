#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QObject;

namespace tavrin {

// Shares one turn of a thread's event loop among many handlers of ready
// sockets. Qt hands every socket that became ready to its handler in one turn;
// when a hundred TLS handshakes finish at once (the automatic connection asks
// for every grant at once), their crypto ran back to back for 70 ms and
// nothing else (a frame, a timer) ran meanwhile. Once a turn has spent its
// limit, further work waits for a later turn, first deferred first run, so
// timers and painting get in between and all the work still gets done.
class LoopTurnBudget {
public:
    using Nanoseconds = std::chrono::nanoseconds;
    using Now = std::function<Nanoseconds()>;

    // The work a turn may run before the rest waits: half a 60 Hz frame.
    static constexpr Nanoseconds defaultLimit = std::chrono::milliseconds(8);

    // A budget on the steady clock; tests pass their own `now`.
    // It belongs to the thread that makes it and must be used there only.
    explicit LoopTurnBudget(Now now = {}, Nanoseconds limit = defaultLimit);
    ~LoopTurnBudget();
    LoopTurnBudget(const LoopTurnBudget &) = delete;
    LoopTurnBudget &operator=(const LoopTurnBudget &) = delete;

    // The budget of the calling thread, made on first use.
    static LoopTurnBudget &forThisThread();

    // True when work may run now: always for the first call of a turn, which
    // starts the turn's stopwatch, and then while the turn has spent no more
    // than its limit. The turn ends when the event loop next runs posted
    // events, which is a later turn.
    bool mayRunNow();

    // Runs `work` in a later turn of this thread's event loop, after the work
    // deferred before it, as soon as a turn has budget left. `work` must
    // check itself whether what it acts on still exists.
    void defer(std::function<void()> work);

    // Pieces of deferred work not yet run.
    std::size_t deferredCount() const { return m_deferred.size(); }

    // Changes how much a turn may run (tests set 0, so every turn runs just
    // its first piece of work).
    void setLimit(Nanoseconds limit) { m_limit = limit; }

private:
    void openTurn();
    void closeTurn();

    Now m_now;
    Nanoseconds m_limit;
    bool m_turnOpen = false;
    Nanoseconds m_turnStart{};
    std::deque<std::function<void()>> m_deferred;
    // Lives on the budget's thread, so the posted end of a turn runs there.
    std::unique_ptr<QObject> m_context;
};

} // namespace tavrin
