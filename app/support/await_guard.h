#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavrin {

// The result of an awaited task, kept instead of thrown, so that the code
// after the await can first check that its owner still lives and its work is
// still wanted, and only then decide what the failure means.
template<typename T>
class Outcome {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

public:
    static Outcome succeeded(Stored value) { return Outcome(std::move(value), nullptr); }
    static Outcome failedWith(std::exception_ptr failure) { return Outcome(std::nullopt, std::move(failure)); }

    bool ok() const { return !m_failure; }
    const std::exception_ptr &failure() const { return m_failure; }
    // The value of a successful task; only when ok().
    Stored &value() { return *m_value; }
    // Rethrows the failure, if any.
    void rethrow() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    Outcome(std::optional<Stored> value, std::exception_ptr failure)
        : m_value(std::move(value)), m_failure(std::move(failure))
    {
    }

    std::optional<Stored> m_value;
    std::exception_ptr m_failure;
};

// Awaits `task` and captures how it ended; never throws.
template<typename T>
QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Outcome<T>::succeeded(true);
        } else {
            auto value = co_await task;
            co_return Outcome<T>::succeeded(std::move(value));
        }
    } catch (...) {
        co_return Outcome<T>::failedWith(std::current_exception());
    }
}

// What a coroutine captured when it started, checked after every await: its
// owner may have been destroyed while it waited (alive), and the work it was
// started for may have been superseded (current). The owner decides what
// "still current" means: the same session, the same generation, and so on.
class AwaitGuard {
public:
    // `stillCurrent` is only called while `owner` lives.
    AwaitGuard(QObject *owner, std::function<bool()> stillCurrent)
        : m_owner(owner), m_stillCurrent(std::move(stillCurrent))
    {
    }

    // The owner has not been destroyed.
    bool alive() const { return !m_owner.isNull(); }
    // The owner lives and the work is still wanted.
    bool current() const { return alive() && m_stillCurrent(); }

private:
    QPointer<QObject> m_owner;
    std::function<bool()> m_stillCurrent;
};

} // namespace tavrin
