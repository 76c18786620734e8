#pragma once

#include <functional>
#include <utility>

namespace tavrin {

// Owns the undo action of something that was armed (a timer, a listener).
// Dropping the object disarms it, so a coroutine frame that dies early can
// never leave a callback pointing into freed memory.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> release) : m_release(std::move(release)) {}
    Subscription(Subscription &&other) noexcept : m_release(std::exchange(other.m_release, {})) {}
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            release();
            m_release = std::exchange(other.m_release, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { release(); }

    void release()
    {
        if (auto release = std::exchange(m_release, {}))
            release();
    }
    explicit operator bool() const { return static_cast<bool>(m_release); }

private:
    std::function<void()> m_release;
};

} // namespace tavrin
