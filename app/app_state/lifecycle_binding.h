#pragma once

#include <QObject>

namespace tavrin {

enum class LifecycleState { unknown, resumed, inactive, hidden, paused, detached };

// Where the client state learns whether its window is in front of the user.
// The main window provides the real one; tests drive a fake.
class LifecycleBinding : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual LifecycleState lifecycleState() const = 0;

signals:
    void lifecycleStateChanged(tavrin::LifecycleState state);
};

inline bool isForeground(LifecycleState state)
{
    return state == LifecycleState::resumed || state == LifecycleState::inactive;
}

} // namespace tavrin
