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
        question.pending = run;
        question.open();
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

    // A page in the bottom bar.
    component NavigationItem: ItemDelegate {
        id: navigationItem
        required property int index
        required property string modelData
        property int current
        property string iconName
        highlighted: current === index
        contentItem: Column {
            spacing: 2
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: navigationItem.iconName
                color: navigationItem.highlighted ? Theme.primary : Theme.onSurface
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: navigationItem.modelData
                color: navigationItem.highlighted ? Theme.primary : Theme.onSurface
            }
        }
    }

    component AutomaticButton: FilledButton {
        property DashboardFrame texts
        objectName: "automaticButton"
        text: texts.automaticText
        enabled: texts.automaticEnabled
        ToolTip.text: texts.automaticTooltip
        ToolTip.visible: hovered
        ToolTip.delay: 500
    }

    component RefreshButton: ToolButton {
        id: refreshButton
        property DashboardFrame texts
        objectName: "refreshButton"
        enabled: !texts.refreshing
        contentItem: Icon {
            name: "refresh"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: refreshButton.enabled ? 1 : 0.38
        }
        ToolTip.text: texts.refreshTooltip
        ToolTip.visible: hovered
        ToolTip.delay: 500
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: sidebar
            objectName: "dashboardSidebar"
            visible: dashboard.wide
            color: Theme.surfaceContainerLow
            Layout.preferredWidth: 250
            Layout.fillHeight: true

            readonly property real logoSize: frame.sidebarLogoSize(height)

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 16
                spacing: 12

                VelkLogo {
                    visible: sidebar.logoSize > 0
                    Accessible.ignored: true
                    Layout.preferredWidth: sidebar.logoSize
                    Layout.preferredHeight: sidebar.logoSize
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    visible: sidebar.logoSize > 0
                    text: ShellTexts.title
                    font.bold: true
                    font.pixelSize: 18
                    color: Theme.onSurface
                    Layout.alignment: Qt.AlignHCenter
                }
                Hairline {
                    visible: sidebar.logoSize > 0
                    Layout.fillWidth: true
                }
                Repeater {
                    model: frame.pageNames
                    delegate: ItemDelegate {
                        id: railItem
                        required property int index
                        required property string modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        highlighted: dashboard.page === railItem.index
                        onClicked: dashboard.page = railItem.index
                        contentItem: RowLayout {
                            spacing: 12
                            Icon {
                                name: frame.pageIcons[railItem.index]
                                color: railItem.highlighted ? Theme.primary : Theme.onSurface
                            }
                            Label {
                                text: railItem.modelData
                                color: railItem.highlighted ? Theme.primary : Theme.onSurface
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
                Item {
                    Layout.fillHeight: true
                }
            }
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

            // Narrow: the top bar.
            Rectangle {
                objectName: "topBar"
                visible: !dashboard.wide
                color: Theme.surfaceContainerLow
                implicitHeight: 64
                Layout.fillWidth: true

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 8
                    spacing: 12

                    VelkLogo {
                        Accessible.ignored: true
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                    }
                    AutomaticButton {
                        texts: frame
                        visible: dashboard.page === 0
                        onClicked: dashboard.connectAutomatically()
                    }
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Label {
                            text: ShellTexts.title
                            font.bold: true
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: frame.pageNames[dashboard.page]
                            color: Theme.mutedText
                        }
                    }
                    RefreshButton {
                        texts: frame
                        onClicked: actions.refresh()
                    }
                }
            }

            // Wide: the header row.
            RowLayout {
                visible: dashboard.wide
                spacing: 16
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 16
                Layout.topMargin: 12
                Layout.bottomMargin: 4

                AutomaticButton {
                    texts: frame
                    visible: dashboard.page === 0
                    onClicked: dashboard.connectAutomatically()
                }
                Label {
                    text: frame.pageNames[dashboard.page]
                    font.pixelSize: 22
                    color: Theme.onSurface
                    Layout.fillWidth: true
                }
                RefreshButton {
                    texts: frame
                    onClicked: actions.refresh()
                }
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

            // Narrow: the bottom navigation bar.
            Rectangle {
                objectName: "bottomBar"
                visible: !dashboard.wide
                color: Theme.surfaceContainerLow
                implicitHeight: 72
                Layout.fillWidth: true

                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    Repeater {
                        model: frame.pageNames
                        delegate: NavigationItem {
                            current: dashboard.page
                            iconName: frame.pageIcons[index]
                            onClicked: dashboard.page = index
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: question
        objectName: "connectionQuestion"

        // The connection waiting for the answer.
        property var pending: null

        title: frame.confirmTitle
        modal: true
        anchors.centerIn: parent
        width: Math.min(dashboard.width - 32, 440)
        // The style's dim lightens the page in the dark theme.
        Overlay.modal: Rectangle {
            color: Theme.scrim
        }

        Label {
            text: frame.confirmText
            wrapMode: Text.Wrap
            width: parent.width
        }

        footer: DialogButtonBox {
            Button {
                text: frame.cancelText
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "questionAccept"
                text: frame.confirmAccept
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        onAccepted: {
            const run = pending;
            pending = null;
            if (run)
                run();
        }
        onRejected: pending = null
    }
}
