#pragma once

#include <QCoroTask>

namespace tavrin {

// Resumes the caller on the next turn of the calling thread's event loop,
// after every event already queued; no time passes on any clock.
QCoro::Task<void> nextTurn();

} // namespace tavrin
