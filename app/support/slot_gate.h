#pragma once

#include "await_guard.h"
#include "completion.h"

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>

namespace tavrin {

// Lets at most `capacity` tasks run at once; the others wait in arrival
// order. Testing every node at once would open dozens of grant requests and
// proxy cores together, so the node tests pass through gates like this one.
// A finishing task hands its slot straight to the first waiter, so a
// newcomer can never overtake a task that has been waiting.
class SlotGate {
public:
    explicit SlotGate(int capacity) : m_state(std::make_shared<State>()) { m_state->capacity = capacity; }

    // Runs `start()` once a slot is free and returns its result or passes its
    // failure on; the slot is given up when the task ends either way.
    template<typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start)
    {
        const auto state = m_state;
        if (state->inUse < state->capacity) {
            ++state->inUse;
        } else {
            Completion<void> turn;
            state->waiters.push_back(turn);
            co_await turn.wait();
        }
        auto outcome = co_await settle(start());
        handOver(*state);
        outcome.rethrow();
        if constexpr (!std::is_void_v<T>)
            co_return std::move(outcome.value());
    }

private:
    struct State {
        int capacity = 0;
        int inUse = 0;
        std::deque<Completion<void>> waiters;
    };

    static void handOver(State &state)
    {
        if (state.waiters.empty()) {
            --state.inUse;
            return;
        }
        const Completion<void> next = state.waiters.front();
        state.waiters.pop_front();
        next.resolve();
    }

    std::shared_ptr<State> m_state;
};

} // namespace tavrin
