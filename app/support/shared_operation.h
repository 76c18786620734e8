#pragma once

#include "completion.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// One operation in flight that any number of callers can join: the first
// caller starts it, later callers await the same run and get the same result
// or failure. A QCoro task can be awaited only once, hence this type.
template<typename T>
class SharedOperation {
public:
    bool isRunning() const { return m_state->running.has_value(); }

    QCoro::Task<T> join(std::function<QCoro::Task<T>()> start)
    {
        if (m_state->running)
            return m_state->running->wait();
        Completion<T> done;
        m_state->running = done;
        // The run may finish on the spot and clear the slot; wait on our own handle.
        finishInto(start(), done, m_state);
        return done.wait();
    }

private:
    struct State {
        std::optional<Completion<T>> running;
    };

    // The owner may be gone when the run ends; the state outlives it. The slot
    // is cleared before waiters resume, so a waiter may start the next run.
    static QCoro::Task<void> finishInto(QCoro::Task<T> task, Completion<T> done, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->running.reset();
                done.resolve();
            } else {
                auto value = co_await task;
                state->running.reset();
                done.resolve(std::move(value));
            }
        } catch (...) {
            state->running.reset();
            done.fail(std::current_exception());
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tavrin
