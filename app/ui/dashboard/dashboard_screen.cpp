/*
 * Works out what the dashboard screen displays, from the followed state at the moment of each
 * call: page and header texts, the connection status with its live figures, the TUN, mode and
 * routing controls, and the question before connecting. Getters build on one another: connected,
 * reconnecting and automaticOwns feed the status text and the stop button, localProxyAddress feeds
 * the copy action and its tooltip, and modeValues feeds the mode labels and index. No result is
 * kept between calls, and a missing state is handled in each getter that needs one, directly or
 * through another getter.
 */
#include "dashboard_screen.h"

#include "dashboard_activity_of.h"
#include <ui/shell/screen_layout.h>
#include <ui/text/connection_mode_text.h>
#include <ui/text/connection_status_text.h>

#include <app_state/vpn_state.h>
#include <model/routing_policy.h>

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace tavrin {

namespace {

const QString localHost = QStringLiteral("127.0.0.1:");

} // namespace

bool DashboardScreen::isWide(double width)
{
    return isWideLayout(width);
}

double DashboardScreen::sidebarLogoSize(double sidebarHeight)
{
    return tavrin::sidebarLogoSize(sidebarHeight);
}

void DashboardScreen::copyLocalProxyAddress() const
{
    if (const QString address = localProxyAddress(); !address.isEmpty())
        QGuiApplication::clipboard()->setText(address);
}

QStringList DashboardScreen::pageNames()
{
    return {QStringLiteral("连接"), QStringLiteral("用量"), QStringLiteral("设置")};
}

QStringList DashboardScreen::pageIcons()
{
    return {QStringLiteral("public"), QStringLiteral("bar_chart"), QStringLiteral("settings")};
}

bool DashboardScreen::refreshing() const
{
    return state() && state()->catalog().refreshing();
}

QString DashboardScreen::refreshTooltip()
{
    return QStringLiteral("刷新目录和用量");
}

QString DashboardScreen::automaticText()
{
    return QStringLiteral("自动连接");
}

QString DashboardScreen::automaticTooltip()
{
    return QStringLiteral(
        "同时检测候选节点的出口、延迟和下载速度。每台测速下载最多 512 KiB，全部检测结束后按结果选线。");
}

bool DashboardScreen::automaticEnabled() const
{
    return state() && automaticConnectEnabled(dashboardActivityOf(*state()));
}

// Other getters rely on true here meaning that a state exists, and dereference state() after it.
bool DashboardScreen::connected() const
{
    return state() && state()->connection().phase() == ConnectionPhase::connected;
}

QString DashboardScreen::statusIcon() const
{
    // The font has no outlined shield; the checked one stands for "connected".
    return connected() ? QStringLiteral("verified_user") : QStringLiteral("shield");
}

bool DashboardScreen::reconnecting() const
{
    // A reconnect counts only when it carries the present connection's generation, so one left
    // from an earlier connection reads as false.
    return state() && state()->connection().reconnect().generation == state()->connection().connectionGeneration();
}

// The automatic run owns the connection only while both carry the same generation; with the run at
// 3 and the connection at 4 it no longer does.
bool DashboardScreen::automaticOwns() const
{
    return state() && state()->measurements().automaticGeneration() == state()->connection().connectionGeneration();
}

QString DashboardScreen::statusText() const
{
    if (!state())
        return phaseStatusText(ConnectionPhase::disconnected);
    const ConnectionState &connection = state()->connection();
    const MeasurementState &measurements = state()->measurements();
    // Testing is reported only while the automatic run still owns the connection and has not
    // finished, so an overtaken run does not set this flag.
    return connectionStatusText(ConnectionStatus{
        .phase = connection.phase(),
        .reconnecting = reconnecting(),
        .automatic = automaticOwns(),
        .automaticTesting = automaticOwns() && !measurements.automaticTestingDone(),
        .testedCount = measurements.automaticTested(),
        .candidateCount = measurements.automaticTotal(),
        .activeNodeName = activeNodeName(),
    });
}

QString DashboardScreen::activeNodeName() const
{
    return state() && state()->connection().activeNode() ? state()->connection().activeNode()->name : QString();
}

QString DashboardScreen::exitAddress() const
{
    return state() && state()->connection().evidence() ? state()->connection().evidence()->exitAddress() : QString();
}

QString DashboardScreen::liveLatencyText() const
{
    return connected() ? tavrin::liveLatencyText(state()->connectedLatencyMs()) : QString();
}

QString DashboardScreen::liveLatencyTooltip()
{
    return QStringLiteral("经当前节点新建 HTTPS 连接并收到 Google 204 响应头的时间，包含建连和 TLS 握手");
}

QString DashboardScreen::liveRatesText() const
{
    if (!connected())
        return {};
    // Statistics from an earlier connection come back as an empty ConnectedXrayStats, so old rates
    // are not shown for the new connection.
    const ConnectedXrayStats stats = currentConnectionStats(state()->connection());
    return tavrin::liveRatesText(stats.downlinkMbps, stats.uplinkMbps);
}

QString DashboardScreen::localProxyHint() const
{
    return connected() && state()->connection().mode() == ConnectionMode::localProxy
        ? QStringLiteral("仅本机端口，浏览器需手动设置代理")
        : QString();
}

QString DashboardScreen::localProxyAddress() const
{
    if (!state() || !state()->connection().evidence())
        return {};
    const auto port = state()->connection().evidence()->localProxyPort();
    return port ? localHost + QString::number(*port) : QString();
}

QString DashboardScreen::copyTooltip() const
{
    const QString address = localProxyAddress();
    return address.isEmpty() ? QString() : QStringLiteral("复制本机代理 ") + address;
}

bool DashboardScreen::stopShown() const
{
    return state() && tavrin::stopButtonShown(state()->connection().phase(), reconnecting(), automaticOwns());
}

QString DashboardScreen::stopText() const
{
    // The text follows the state's connecting flag, not its phase.
    return stopButtonText(state() && state()->connecting());
}

bool DashboardScreen::tunOn() const
{
    return state() && state()->connection().mode() == ConnectionMode::tunnel;
}

bool DashboardScreen::tunEnabled() const
{
    return state() && state()->canSwitchWindowsTun();
}

QString DashboardScreen::tunTooltip() const
{
    return tunOn() ? QStringLiteral("关闭时断开 TUN")
                   : QStringLiteral("点击启用 TUN，Windows 会在需要时请求管理员权限");
}

bool DashboardScreen::modeSelectorShown() const
{
    return !tunOn();
}

bool DashboardScreen::modeSelectorEnabled() const
{
    return state() && tavrin::modeSelectorEnabled(dashboardActivityOf(*state()));
}

QString DashboardScreen::modeHint()
{
    return QStringLiteral("代理模式");
}

QStringList DashboardScreen::modeLabels() const
{
    QStringList labels;
    for (const QVariant &value : modeValues())
        labels.append(connectionModeLabel(ConnectionMode(value.toInt())));
    return labels;
}

// Numbers of the offered modes in the state's order, without the tunnel. With three modes offered
// and the tunnel second, the third gets index 1 here, so an index must be turned back through this
// list, not through state()->modes().
QVariantList DashboardScreen::modeValues() const
{
    QVariantList values;
    if (!state())
        return values;
    for (const ConnectionMode mode : state()->modes()) {
        if (mode != ConnectionMode::tunnel)
            values.append(int(mode));
    }
    return values;
}

int DashboardScreen::modeIndex() const
{
    // The mode is looked up as an int because the list holds ints; in tunnel mode no entry matches
    // and the result is -1.
    return state() ? int(modeValues().indexOf(int(state()->connection().mode()))) : -1;
}

QStringList DashboardScreen::routingLabels()
{
    QStringList labels;
    for (const RoutingPreset preset : routingPresets)
        labels.append(routingPresetLabel(preset));
    return labels;
}

int DashboardScreen::routingIndex() const
{
    if (!state())
        return -1;
    // routingLabels follows the order of routingPresets too, so the position found is also the
    // label's.
    const auto found =
        std::find(routingPresets.begin(), routingPresets.end(), state()->routing().routingPolicy().preset());
    return int(found - routingPresets.begin());
}

bool DashboardScreen::routingEnabled() const
{
    // Unlike the mode selector this does not depend on the connected phase, since a new preset
    // applies to the next connection.
    return state() && routingSelectorEnabled(dashboardActivityOf(*state()));
}

QString DashboardScreen::routingTooltip()
{
    return QStringLiteral("路由模式 · 下次连接生效");
}

namespace {

// Asked anew by each of the three confirm getters, so title, text and accept label follow the mode
// at the time of the call.
std::optional<ConnectionQuestion> questionFor(const VpnState *state)
{
    return state ? connectionQuestion(state->connection().mode()) : std::nullopt;
}

} // namespace

QString DashboardScreen::confirmTitle() const
{
    const auto question = questionFor(state());
    return question ? question->title : QString();
}

QString DashboardScreen::confirmText() const
{
    const auto question = questionFor(state());
    return question ? question->text : QString();
}

QString DashboardScreen::confirmAccept() const
{
    const auto question = questionFor(state());
    return question ? question->accept : QString();
}

QString DashboardScreen::cancelText()
{
    return QStringLiteral("取消");
}

} // namespace tavrin
