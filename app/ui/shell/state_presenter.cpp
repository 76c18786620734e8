/*
 * Swaps the followed state and passes its notifications on as the presenter's own changed().
 */
#include "state_presenter.h"

#include "state_follower.h"

namespace tavrin {

void StatePresenter::setState(VpnState *state)
{
    if (!followState(this, m_state, state, &StatePresenter::stateUpdated))
        return;
    emit stateReplaced();
    // Attaching announces nothing by itself, so the first update is made here.
    stateUpdated();
}

void StatePresenter::stateUpdated()
{
    emit changed();
}

} // namespace tavrin
