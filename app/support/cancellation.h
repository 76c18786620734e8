#pragma once

#include "subscription.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>

namespace tavrin {

// A signal that some waiting work should stop. Cancelling runs every listener
// once; a listener added after the fact runs at once, so nobody misses it.
class Cancellation : public std::enable_shared_from_this<Cancellation> {
public:
    static std::shared_ptr<Cancellation> create() { return std::shared_ptr<Cancellation>(new Cancellation); }

    bool isCancelled() const { return m_cancelled; }
    void cancel();
    Subscription onCancel(std::function<void()> listener);

private:
    Cancellation() = default;

    bool m_cancelled = false;
    quint64 m_next = 0;
    std::map<quint64, std::function<void()>> m_listeners;
};

} // namespace tavrin
