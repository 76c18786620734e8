import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The screen shown while the user is signed in: three pages in a sidebar
// (wide windows) or under a bottom bar (narrow ones), the header with the
// automatic connection and the refresh, the client's notice and the
// question asked before a connection that changes the computer.
Item {
    id: dashboard
    objectName: "dashboard"

    property int page: 0
    property string query: ""
    property string provider: ""
    property bool favoritesOnly: false
    // The user's text scale; the node cards grow with it.
    property real textScale: 1.0
    readonly property bool wide: frame.isWide(width)

    // The tray's "navigate" reaches the dashboard for as long as it is shown.
    Component.onCompleted: TrayNavigation.serve(true)
    Component.onDestruction: TrayNavigation.serve(false)
    Connections {
        target: TrayNavigation
        function onPageRequested(page) {
            if (dashboard.page !== page)
                dashboard.page = page;
        }
    }

    // Starts a connection the user asked for, after the mode's question.
    function requestConnection(run) {
        if (frame.confirmTitle.length === 0) {
            run();
            return;
        }
        question.ask(run);
    }
    function connectNode(nodeId) {
        requestConnection(function () {
                actions.connectNode(nodeId);
            });
    }
    function connectAutomatically() {
        requestConnection(function () {
                actions.connectAutomatically();
            });
    }

    DashboardFrame {
        id: frame
        state: VpnState
    }
    DashboardActions {
        id: actions
        state: VpnState
    }
    WindowShell {
        id: shell
        state: VpnState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        DashboardRail {
            frame: frame
            dashboard: dashboard
            visible: dashboard.wide
            Layout.preferredWidth: 250
            Layout.fillHeight: true
        }

        Hairline {
            visible: dashboard.wide
            vertical: true
            Layout.fillHeight: true
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            DashboardTopBar {
                frame: frame
                actions: actions
                dashboard: dashboard
                visible: !dashboard.wide
                Layout.fillWidth: true
            }
            DashboardHeader {
                frame: frame
                actions: actions
                dashboard: dashboard
                visible: dashboard.wide
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 16
                Layout.topMargin: 12
                Layout.bottomMargin: 4
            }

            ErrorBanner {
                visible: shell.notice.length > 0
                message: shell.notice
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
            }

            ProgressBar {
                objectName: "refreshProgress"
                visible: frame.refreshing
                indeterminate: true
                Layout.fillWidth: true
            }

            StackLayout {
                currentIndex: dashboard.page
                Layout.fillWidth: true
                Layout.fillHeight: true

                ConnectionPage {
                    dashboard: dashboard
                    actions: actions
                }
                UsagePage {
                }
                SettingsPage {
                }
            }

            DashboardBottomBar {
                frame: frame
                dashboard: dashboard
                visible: !dashboard.wide
                Layout.fillWidth: true
            }
        }
    }

    ConnectionQuestion {
        id: question
        frame: frame
    }
}
