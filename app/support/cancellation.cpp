/*
 * Runs the registered listeners on the first cancel() and lets each be withdrawn earlier through
 * its Subscription.
 */
#include "cancellation.h"

namespace tavrin {

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    auto self = shared_from_this(); // a listener may drop the last outside reference
    // Emptying the map first lets a listener add or release subscriptions without disturbing this
    // loop; listeners already taken out still run.
    const auto listeners = std::exchange(m_listeners, {});
    for (const auto &[id, listener] : listeners)
        listener();
}

Subscription Cancellation::onCancel(std::function<void()> listener)
{
    if (m_cancelled) {
        listener();
        return {};
    }
    const quint64 id = ++m_next;
    m_listeners.emplace(id, std::move(listener));
    // Weak, so that a held subscription does not keep the Cancellation alive.
    std::weak_ptr<Cancellation> weak = weak_from_this();
    return Subscription([weak, id] {
        if (auto self = weak.lock())
            self->m_listeners.erase(id);
    });
}

} // namespace tavrin
