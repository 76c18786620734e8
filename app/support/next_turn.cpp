#include "next_turn.h"
#include "completion.h"

#include <QTimer>

namespace tavrin {

QCoro::Task<void> nextTurn()
{
    Completion<void> turned;
    // A zero timer is queued behind the events already posted, on this
    // thread's loop, and is not time: a manual clock would never fire it.
    QTimer::singleShot(0, [turned] { turned.resolve(); });
    co_await turned.wait();
}

} // namespace tavrin
