#pragma once

#include <app_state/lifecycle_binding.h>

namespace tavrin::test {

// A window lifecycle that the test moves by hand.
class FakeLifecycleBinding final : public LifecycleBinding {
    Q_OBJECT
public:
    explicit FakeLifecycleBinding(LifecycleState initial = LifecycleState::resumed) : m_state(initial) {}

    LifecycleState lifecycleState() const override { return m_state; }
    void moveTo(LifecycleState state)
    {
        m_state = state;
        emit lifecycleStateChanged(state);
    }

private:
    LifecycleState m_state;
};

} // namespace tavrin::test
