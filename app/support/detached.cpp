/*
 * Wraps the task in a coroutine that owns it and the handler by value, and passes any exception to
 * that handler.
 */
#include "detached.h"

namespace tavrin {

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure)
{
    try {
        co_await task;
    } catch (...) {
        onFailure(std::current_exception());
    }
}

} // namespace

void runDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure)
{
    guarded(std::move(task), std::move(onFailure));
}

} // namespace tavrin
