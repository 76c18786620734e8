#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tavrin {

// The handle that cancels one grant request. It serves one request at a
// time; a cancel before the request starts makes the request fail at once.
class GrantCancellation {
public:
    static std::shared_ptr<GrantCancellation> create()
    {
        return std::shared_ptr<GrantCancellation>(new GrantCancellation);
    }

    bool cancelled() const { return m_cancelled; }
    bool attached() const { return static_cast<bool>(m_action); }

    // Cancelling twice is harmless.
    void cancel()
    {
        m_cancelled = true;
        if (auto action = std::exchange(m_action, {}))
            action();
    }

    void attach(std::function<void()> action) { m_action = std::move(action); }
    void detach() { m_action = {}; }

private:
    GrantCancellation() = default;

    bool m_cancelled = false;
    std::function<void()> m_action;
};

} // namespace tavrin
