/*
 * Answers what the TUN switch, the proxy mode selector and the routing selector show, computed
 * from the followed state at each call with nothing cached. Without a state the controls read as
 * off and disabled, and the indexes are -1. modeValues is the base list of the mode selector:
 * modeLabels and modeIndex are derived from it, which keeps labels, values and selection in step.
 */
#include "connection_controls.h"

#include "dashboard_texts.h"

#include "dashboard_activity_of.h"
#include "dashboard_controls.h"
#include <ui/text/connection_mode_text.h>

#include <app_state/vpn_state.h>
#include <model/routing_policy.h>
#include <platform/elevation.h>

#include <algorithm>

namespace tavrin {

bool ConnectionControls::tunOn() const
{
    return state() && state()->connection().mode() == ConnectionMode::tunnel;
}

bool ConnectionControls::tunEnabled() const
{
    return state() && state()->canSwitchWindowsTun();
}

QString ConnectionControls::tunTooltip() const
{
    return tunOn() ? tunOnTooltipText() : tunOffTooltipText(platform::elevationPrompt());
}

bool ConnectionControls::modeSelectorShown() const
{
    return !tunOn();
}

bool ConnectionControls::modeSelectorEnabled() const
{
    // The qualifier is needed: inside the class the plain name finds the member, which takes no
    // argument.
    return state() && tavrin::modeSelectorEnabled(dashboardActivityOf(*state()));
}

QString ConnectionControls::modeHint()
{
    return modeHintText();
}

QStringList ConnectionControls::modeLabels() const
{
    QStringList labels;
    for (const QVariant &value : modeValues())
        labels.append(connectionModeLabel(ConnectionMode(value.toInt())));
    return labels;
}

QVariantList ConnectionControls::modeValues() const
{
    QVariantList values;
    if (!state())
        return values;
    // The tunnel mode is left out, so while it is active modeIndex finds nothing and gives -1.
    for (const ConnectionMode mode : state()->modes()) {
        if (mode != ConnectionMode::tunnel)
            values.append(int(mode));
    }
    return values;
}

int ConnectionControls::modeIndex() const
{
    return state() ? int(modeValues().indexOf(int(state()->connection().mode()))) : -1;
}

QStringList ConnectionControls::routingLabels()
{
    QStringList labels;
    for (const RoutingPreset preset : routingPresets)
        labels.append(routingPresetLabel(preset));
    return labels;
}

int ConnectionControls::routingIndex() const
{
    if (!state())
        return -1;
    // The position in routingPresets is also the index into routingLabels, which walks the same
    // list.
    const auto found =
        std::find(routingPresets.begin(), routingPresets.end(), state()->routing().routingPolicy().preset());
    return int(found - routingPresets.begin());
}

bool ConnectionControls::routingEnabled() const
{
    return state() && routingSelectorEnabled(dashboardActivityOf(*state()));
}

QString ConnectionControls::routingTooltip()
{
    return routingTooltipText();
}

} // namespace tavrin
