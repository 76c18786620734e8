/*
 * Works out what the status card shows at the moment QML asks: the getters keep no copy, but read
 * the client state and fall back to an empty text, false or the disconnected look when there is
 * none. The connected phase gates the live figures, and the local proxy mode further narrows the
 * ports line and its hint. Two comparisons of generation numbers tell who drives the connection,
 * and both the status text and the stop button follow them.
 */
#include "status_card_screen.h"

#include "dashboard_texts.h"
#include <ui/text/shared_texts.h>

#include "dashboard_activity_of.h"
#include "dashboard_controls.h"
#include <ui/text/connection_status_text.h>

#include <app_state/vpn_state.h>

#include <QClipboard>
#include <QGuiApplication>

namespace tavrin {

namespace {

QString loopbackAddress(quint16 port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

} // namespace

void StatusCardScreen::copyLocalProxyAddress() const
{
    if (const QString address = localProxyAddress(); !address.isEmpty())
        QGuiApplication::clipboard()->setText(address);
}

bool StatusCardScreen::connected() const
{
    return state() && state()->connection().phase() == ConnectionPhase::connected;
}

QString StatusCardScreen::statusIcon() const
{
    // The font has no outlined shield; the checked one stands for "connected".
    return connected() ? QStringLiteral("verified_user") : QStringLiteral("shield");
}

// A reconnect counts only while its recorded generation equals the connection's current one. If it
// was recorded for generation 7 and the connection moves on to 8, this turns false without anyone
// clearing the record.
bool StatusCardScreen::reconnecting() const
{
    return state() && state()->connection().reconnect().generation == state()->connection().connectionGeneration();
}

bool StatusCardScreen::automaticOwns() const
{
    return state() && state()->measurements().automaticGeneration() == state()->connection().connectionGeneration();
}

QString StatusCardScreen::statusText() const
{
    if (!state())
        return phaseStatusText(ConnectionPhase::disconnected);
    const ConnectionState &connection = state()->connection();
    // The testing flag below also needs ownership, so unfinished tests of a run whose generation
    // no longer matches do not count as testing.
    const MeasurementState &measurements = state()->measurements();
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

QString StatusCardScreen::activeNodeName() const
{
    return state() && state()->connection().activeNode() ? state()->connection().activeNode()->name : QString();
}

QString StatusCardScreen::exitAddress() const
{
    return state() && state()->connection().evidence() ? state()->connection().evidence()->exitAddress() : QString();
}

QString StatusCardScreen::liveLatencyText() const
{
    // connected() is true only with a state, so state() needs no check of its own. The `tavrin::`
    // prefix is needed because the member of the same name hides the free function here.
    return connected() ? tavrin::liveLatencyText(state()->connectedLatencyMs()) : QString();
}

QString StatusCardScreen::liveLatencyTooltip()
{
    return liveLatencyTooltipText();
}

QString StatusCardScreen::liveRatesText() const
{
    if (!connected())
        return {};
    const ConnectedXrayStats stats = currentConnectionStats(state()->connection());
    return tavrin::liveRatesText(stats.downlinkMbps, stats.uplinkMbps);
}

bool StatusCardScreen::connectedLocally() const
{
    return connected() && state()->connection().mode() == ConnectionMode::localProxy;
}

QString StatusCardScreen::localProxyPorts() const
{
    const auto ports = connectedLocally() ? state()->connection().localProxyPorts() : std::nullopt;
    return ports ? localProxyPortsText(loopbackAddress(ports->http()), loopbackAddress(ports->socks())) : QString();
}

QString StatusCardScreen::localProxyHint() const
{
    return connectedLocally() ? localProxyHintText() : QString();
}

QString StatusCardScreen::localProxyAddress() const
{
    const auto ports = state() ? state()->connection().localProxyPorts() : std::nullopt;
    return ports ? loopbackAddress(ports->http()) : QString();
}

QString StatusCardScreen::copyTooltip() const
{
    const QString address = localProxyAddress();
    return address.isEmpty() ? QString() : copyLocalProxyText() + address;
}

bool StatusCardScreen::stopShown() const
{
    return state() && tavrin::stopButtonShown(state()->connection().phase(), reconnecting(), automaticOwns());
}

QString StatusCardScreen::stopText() const
{
    return stopButtonText(state() && state()->connecting());
}

} // namespace tavrin
