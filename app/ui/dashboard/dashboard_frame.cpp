#include "dashboard_frame.h"

#include "dashboard_activity_of.h"
#include <ui/shell/screen_layout.h>
#include <ui/text/connection_mode_text.h>

#include <app_state/vpn_state.h>

namespace tavrin {

namespace {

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
    return tavrin::sidebarLogoSize(sidebarHeight);
}

QStringList DashboardFrame::pageNames()
{
    return {QStringLiteral("连接"), QStringLiteral("用量"), QStringLiteral("设置")};
}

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
    return QStringLiteral("刷新目录和用量");
}

QString DashboardFrame::automaticText()
{
    return QStringLiteral("自动连接");
}

QString DashboardFrame::automaticTooltip()
{
    return QStringLiteral(
        "同时检测候选节点的出口、延迟和下载速度。每台测速下载最多 512 KiB，全部检测结束后按结果选线。");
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
    return QStringLiteral("取消");
}

} // namespace tavrin
