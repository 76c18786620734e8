#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace tavrin {

// A one-shot result that plain callbacks settle and any number of coroutines
// await. It is the one bridge between callback-style sources (timers, signals,
// cancellation) and coroutines; everything else in this folder is built on it.
// The first settlement wins, later ones are ignored, which is what a race needs.
template<typename T>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Stored> value;
        std::exception_ptr failure;
        bool settled = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isSettled() const { return m_state->settled; }

    template<typename... V>
    void resolve(V &&...value) const
    {
        if (m_state->settled)
            return;
        m_state->value.emplace(std::forward<V>(value)...);
        settle();
    }

    void fail(std::exception_ptr failure) const
    {
        if (m_state->settled)
            return;
        m_state->failure = std::move(failure);
        settle();
    }

    // Every waiter gets its own copy of the value, or the failure rethrown.
    QCoro::Task<T> wait() const
    {
        auto state = m_state;
        co_await Awaiter{state};
        if (state->failure)
            std::rethrow_exception(state->failure);
        // QCoro's return_value for a forwarding reference moves even from an
        // lvalue, which would leave the next waiter an empty value; each one
        // gets a copy made here.
        if constexpr (!std::is_void_v<T>)
            co_return T(*state->value);
    }

    // For a completion with exactly one waiter: the value is moved out rather
    // than copied, which matters for large values such as a parsed catalog.
    QCoro::Task<T> take() const
    {
        auto state = m_state;
        co_await Awaiter{state};
        if (state->failure)
            std::rethrow_exception(state->failure);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*state->value);
    }

private:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->settled; }
        void await_suspend(std::coroutine_handle<> waiter) const { state->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    void settle() const
    {
        auto state = m_state;
        state->settled = true;
        const auto waiters = std::exchange(state->waiters, {});
        for (auto waiter : waiters)
            waiter.resume();
    }

    std::shared_ptr<State> m_state;
};

} // namespace tavrin
