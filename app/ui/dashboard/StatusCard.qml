import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The connection's status on top of the "连接" page: who drives it, the
// node and its exit, the live figures while connected, and the button that
// stops it.
Rectangle {
    id: card

    required property DashboardActions actions

    StatusCardScreen {
        id: status
        state: VpnState
    }

    color: Theme.surfaceContainerLow
    border.color: status.connected ? Theme.primary : Theme.outlineVariant
    radius: 16
    implicitHeight: content.implicitHeight + 32

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Icon {
            name: status.statusIcon
            size: 40
            color: status.connected ? Theme.primary : Theme.mutedText
            Layout.alignment: Qt.AlignTop
        }

        // Gives way to the buttons: its lines wrap rather than push them
        // out of the card.
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.minimumWidth: 0

            Label {
                objectName: "statusText"
                text: status.statusText
                font.pixelSize: 18
                font.bold: true
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                visible: text.length > 0
                text: status.activeNodeName
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                visible: text.length > 0
                text: status.exitAddress
                color: Theme.mutedText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Flow {
                id: figures
                visible: status.connected
                spacing: 16
                Layout.fillWidth: true
                Label {
                    text: status.liveLatencyText
                    color: Theme.onSurface
                    width: Math.min(implicitWidth, figures.width)
                    wrapMode: Text.Wrap
                    HoverHandler {
                        id: latencyHover
                    }
                    ToolTip.text: status.liveLatencyTooltip
                    ToolTip.visible: latencyHover.hovered
                    ToolTip.delay: 500
                }
                Label {
                    text: status.liveRatesText
                    color: Theme.onSurface
                    width: Math.min(implicitWidth, figures.width)
                    wrapMode: Text.Wrap
                }
            }
            Label {
                objectName: "localProxyPorts"
                visible: text.length > 0
                text: status.localProxyPorts
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                visible: text.length > 0
                text: status.localProxyHint
                color: Theme.mutedText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ToolButton {
            visible: status.localProxyAddress.length > 0
            contentItem: Icon {
                name: "content_copy"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ToolTip.text: status.copyTooltip
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: status.copyLocalProxyAddress()
        }

        Button {
            objectName: "stopButton"
            visible: status.stopShown
            text: status.stopText
            onClicked: card.actions.disconnect()
        }
    }
}
