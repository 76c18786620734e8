/*
 * Supplies the dashboard's frame with page names and icons, header texts and the confirmation
 * question. The refresh, automatic and question getters read the followed state at each call, and
 * without a state they give false or an empty string; the rest are fixed texts or layout rules
 * that need none.
 */
#include "dashboard_frame.h"

#include "dashboard_texts.h"
#include <ui/text/shared_texts.h>

#include "dashboard_activity_of.h"
#include <ui/shell/screen_layout.h>
#include <ui/text/connection_mode_text.h>

#include <app_state/vpn_state.h>

namespace tavrin {

namespace {

// None while no state is followed or when the mode asks no question; the three confirm getters
// then return an empty string.
std::optional<ConnectionQuestion> questionFor(const VpnState *state)
{
    return state ? connectionQuestion(state->connection().mode()) : std::nullopt;
}

} // namespace

bool DashboardFrame::isWide(double width)
{
    return isWideLayout(width);
}

double DashboardFrame::sidebarLogoSize(double sidebarHeight)
{
    // Without the qualifier this would call the member itself and recurse without end.
    return tavrin::sidebarLogoSize(sidebarHeight);
}

QStringList DashboardFrame::pageNames()
{
    return pageNamesText();
}

// Matched to pageNames by position, so both lists must keep the same order and length.
QStringList DashboardFrame::pageIcons()
{
    return {QStringLiteral("public"), QStringLiteral("bar_chart"), QStringLiteral("settings")};
}

bool DashboardFrame::refreshing() const
{
    return state() && state()->catalog().refreshing();
}

QString DashboardFrame::refreshTooltip()
{
    return refreshTooltipText();
}

QString DashboardFrame::automaticText()
{
    return automaticConnectText();
}

QString DashboardFrame::automaticTooltip()
{
    return automaticConnectTooltipText();
}

bool DashboardFrame::automaticEnabled() const
{
    return state() && automaticConnectEnabled(dashboardActivityOf(*state()));
}

QString DashboardFrame::confirmTitle() const
{
    const auto question = questionFor(state());
    return question ? question->title : QString();
}

QString DashboardFrame::confirmText() const
{
    const auto question = questionFor(state());
    return question ? question->text : QString();
}

QString DashboardFrame::confirmAccept() const
{
    const auto question = questionFor(state());
    return question ? question->accept : QString();
}

QString DashboardFrame::cancelText()
{
    return tavrin::cancelText();
}

} // namespace tavrin
