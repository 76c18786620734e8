#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

namespace tavrin {

// Starts a coroutine nobody awaits. A failure must go somewhere: the caller
// names where, so an unawaited task can never drop an exception silently.
void runDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure);

} // namespace tavrin
