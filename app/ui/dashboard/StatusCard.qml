import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The connection's status on top of the "连接" page: who drives it, the
// node and its exit, the live figures while connected, and the button that
// stops it.
Rectangle {
    id: card

    required property DashboardScreen screen
    required property DashboardActions actions

    color: Theme.surfaceContainerLow
    border.color: screen.connected ? Theme.primary : Theme.outlineVariant
    radius: 16
    implicitHeight: content.implicitHeight + 32

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Icon {
            name: card.screen.statusIcon
            size: 40
            color: card.screen.connected ? Theme.primary : Theme.mutedText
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
                text: card.screen.statusText
                font.pixelSize: 18
                font.bold: true
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                visible: text.length > 0
                text: card.screen.activeNodeName
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                visible: text.length > 0
                text: card.screen.exitAddress
                color: Theme.mutedText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Flow {
                id: figures
                visible: card.screen.connected
                spacing: 16
                Layout.fillWidth: true
                Label {
                    text: card.screen.liveLatencyText
                    color: Theme.onSurface
                    width: Math.min(implicitWidth, figures.width)
                    wrapMode: Text.Wrap
                    HoverHandler {
                        id: latencyHover
                    }
                    ToolTip.text: card.screen.liveLatencyTooltip
                    ToolTip.visible: latencyHover.hovered
                    ToolTip.delay: 500
                }
                Label {
                    text: card.screen.liveRatesText
                    color: Theme.onSurface
                    width: Math.min(implicitWidth, figures.width)
                    wrapMode: Text.Wrap
                }
            }
            Label {
                visible: text.length > 0
                text: card.screen.localProxyHint
                color: Theme.mutedText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ToolButton {
            visible: card.screen.localProxyAddress.length > 0
            contentItem: Icon {
                name: "content_copy"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ToolTip.text: card.screen.copyTooltip
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: card.screen.copyLocalProxyAddress()
        }

        Button {
            objectName: "stopButton"
            visible: card.screen.stopShown
            text: card.screen.stopText
            onClicked: card.actions.disconnect()
        }
    }
}
