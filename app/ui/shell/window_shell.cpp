/*
 * Reads sign-in and notice straight from the followed state, with defaults for none.
 */
#include "window_shell.h"

#include <app_state/vpn_state.h>

namespace tavrin {

bool WindowShell::signedIn() const
{
    return state() && state()->signedIn();
}

QString WindowShell::notice() const
{
    return state() && state()->notice() ? *state()->notice() : QString();
}

} // namespace tavrin
