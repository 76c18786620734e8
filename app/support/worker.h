#pragma once

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <variant>

namespace tavrin {

// Runs a blocking function (file I/O with a flush to disk, a native call) on
// `pool` and resumes on the event loop with its value, or rethrows
// its failure there. QtConcurrent would wrap foreign exceptions; carrying the
// exception_ptr keeps the original type.
template<typename F>
auto onWorker(QThreadPool &pool, F function) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    using Outcome = std::variant<Stored, std::exception_ptr>;
    Outcome outcome = co_await QtConcurrent::run(&pool, [function = std::move(function)]() mutable -> Outcome {
        try {
            if constexpr (std::is_void_v<R>) {
                function();
                return Stored{};
            } else {
                return function();
            }
        } catch (...) {
            return std::current_exception();
        }
    });
    if (const auto *failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    if constexpr (!std::is_void_v<R>)
        co_return std::get<Stored>(std::move(outcome));
}

// The same on the shared worker pool, for short blocking work such as the
// durable file writes.
template<typename F>
auto onWorker(F function) -> QCoro::Task<std::invoke_result_t<F>>
{
    return onWorker(*QThreadPool::globalInstance(), std::move(function));
}

} // namespace tavrin
