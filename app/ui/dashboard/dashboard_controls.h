#pragma once

#include <model/connection_mode.h>
#include <model/node_entry.h>

namespace tavrin {

// The parts of the client state that decide which dashboard controls
// respond, read when the dashboard is built.
struct DashboardActivity {
    ConnectionPhase phase = ConnectionPhase::disconnected;
    bool connecting = false;
    bool switchingTunnel = false;
    bool measuringManually = false; // a test run the user started
    bool canMeasure = false;        // the driver can test nodes now
    bool canStartAutomaticTesting = false;
    bool modeAvailable = false; // the chosen mode is among the offered ones
    bool savingRoutingPolicy = false;

    bool operator==(const DashboardActivity &) const = default;
};

// "自动连接" responds only while nothing else connects, tests or switches.
bool automaticConnectEnabled(const DashboardActivity &activity);

// A node card that is not the connected node starts a connection when
// tapped only while the client is idle and the node may be connected.
bool nodeCardConnectEnabled(const DashboardActivity &activity, bool canConnectNode);

// Whether the card's test button and menu item may test `node`.
bool _canMeasureWindowsNode(const DashboardActivity &activity, const NodeEntry &node);

// The mode selector is fixed while a connection runs or is being made.
bool modeSelectorEnabled(const DashboardActivity &activity);

// The routing selector stays open while connected: a change applies to the
// next connection.
bool routingSelectorEnabled(const DashboardActivity &activity);

// The status card offers "取消" or "断开" while a reconnect or an automatic
// run owns the connection, or the phase is neither idle nor stopping.
bool stopButtonShown(ConnectionPhase phase, bool reconnecting, bool automatic);

} // namespace tavrin
