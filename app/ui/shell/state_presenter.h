#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class VpnState;

// What every presenter of the client state shares: the `state` a screen
// binds (`state: VpnState`) and the following of its announcements. A
// presenter reads the state it follows and never keeps a copy of it.
class StatePresenter : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("app_state/vpn_state.h")
    QML_ANONYMOUS
    Q_PROPERTY(tavrin::VpnState *state READ state WRITE setState NOTIFY stateReplaced)
public:
    using QObject::QObject;

    VpnState *state() const { return m_state; }
    // Follows `state` (or nothing) from now on: stateReplaced(), then
    // stateUpdated(), when it is not the one followed already.
    void setState(VpnState *state);

signals:
    // Another state, or none, is followed.
    void stateReplaced();
    // What the presenter shows may have changed.
    void changed();

protected:
    // Runs on every change the followed state announces and once another
    // state is followed; announces changed().
    virtual void stateUpdated();

private:
    QPointer<VpnState> m_state;
};

} // namespace tavrin
