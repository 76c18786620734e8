#pragma once

#include <app_state/vpn_state.h>

#include <QPointer>

namespace tavrin {

// Makes `owner` follow `next` in place of `current`: the old state's
// notifications stop reaching it and the new one's call `onChange`. False
// when `next` is the state already followed.
template<typename Owner>
bool followState(Owner *owner, QPointer<VpnState> &current, VpnState *next, void (Owner::*onChange)())
{
    if (current == next)
        return false;
    if (current)
        QObject::disconnect(current, nullptr, owner, nullptr);
    current = next;
    if (current)
        QObject::connect(current, &VpnState::changed, owner, onChange);
    return true;
}

} // namespace tavrin
