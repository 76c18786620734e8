import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// One node of the catalog: flag, name, test status, quota, latency and
// speed, with its favourite and test buttons. A tap connects (or, on the
// connected node, disconnects); a right click offers a test.
Rectangle {
    id: root

    // What the card shows, as the catalog page worked it out.
    required property var card
    required property Item dashboard
    required property DashboardActions actions
    required property string menuText
    required property string quotaTooltip

    objectName: "nodeCard_" + (root.card.id ?? "")
    color: Theme.surfaceContainerLow
    border.color: root.card.connectedHere ? Theme.primary : Theme.outlineVariant
    border.width: root.card.connectedHere ? 2 : 1
    radius: 16

    HoverHandler {
        id: hover
        cursorShape: root.card.tapEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    ToolTip.text: root.card.tooltip ?? ""
    ToolTip.visible: hover.hovered && !(menu && menu.visible)
    ToolTip.delay: 800

    TapHandler {
        acceptedButtons: Qt.LeftButton
        enabled: root.card.tapEnabled ?? false
        onTapped: root.card.connectedHere ? root.actions.disconnect() : root.dashboard.connectNode(root.card.id)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => root.openMenu(eventPoint.position)
    }

    // The menu tests the node it was opened on, whatever the card shows by
    // the time an item is chosen. It is made on the first right click: most
    // cards never open one, and scrolling a long catalog makes many cards.
    property Menu menu: null
    function openMenu(position) {
        if (!menu)
            menu = menuComponent.createObject(root);
        menu.nodeId = root.card.id;
        menu.popup(root, position.x, position.y);
        return menu;
    }

    Component {
        id: menuComponent
        Menu {
            id: nodeMenu
            objectName: "nodeMenu"
            property string nodeId
            MenuItem {
                objectName: "measureItem"
                text: root.menuText
                enabled: root.card.canMeasure ?? false
                onTriggered: root.actions.measureNode(nodeMenu.nodeId)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            spacing: 4
            Layout.fillWidth: true

            Item {
                implicitWidth: 32
                implicitHeight: 24
                Image {
                    id: flag
                    anchors.fill: parent
                    source: root.card.flag ?? ""
                    fillMode: Image.PreserveAspectFit
                    visible: status === Image.Ready
                    Accessible.name: root.card.countryName ?? ""
                }
                Icon {
                    anchors.centerIn: parent
                    visible: flag.status !== Image.Ready
                    name: "public"
                    color: Theme.mutedText
                }
            }
            Item {
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "favoriteButton"
                implicitWidth: 36
                contentItem: Icon {
                    name: root.card.favoriteIcon ?? "star_border"
                    color: root.card.favorite ? Theme.primary : Theme.mutedText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                ToolTip.text: root.card.favoriteTooltip ?? ""
                ToolTip.visible: hovered
                ToolTip.delay: 500
                onClicked: root.actions.toggleFavorite(root.card.id)
            }
            ToolButton {
                objectName: "testButton"
                implicitWidth: 36
                enabled: root.card.canMeasure ?? false
                contentItem: Icon {
                    name: "speed"
                    color: Theme.onSurface
                    opacity: parent.enabled ? 1 : 0.38
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                ToolTip.text: root.card.testTooltip ?? ""
                ToolTip.visible: hovered
                ToolTip.delay: 500
                onClicked: root.actions.measureNode(root.card.id)
            }
        }

        Label {
            text: root.card.name ?? ""
            font.bold: true
            font.pixelSize: 17
            color: Theme.onSurface
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            text: root.card.countryName ?? ""
            color: Theme.mutedText
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "statusLine"
            text: root.card.status ?? ""
            color: root.card.statusColor ?? Theme.mutedText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        // Two lines: a narrow card cannot show "套餐 500 GB · 余量待核" on one.
        Label {
            text: root.card.quota ?? ""
            color: Theme.mutedText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
            HoverHandler {
                id: quotaHover
            }
            ToolTip.text: root.quotaTooltip
            ToolTip.visible: quotaHover.hovered
            ToolTip.delay: 500
        }
        Item {
            Layout.fillHeight: true
        }
        // Latency left and speed right, or one above the other when the
        // card is too narrow for both (the live figures of the connected
        // card are longer).
        GridLayout {
            id: figures
            columns: latency.implicitWidth + speed.implicitWidth + columnSpacing <= width ? 2 : 1
            columnSpacing: 8
            rowSpacing: 2
            Layout.fillWidth: true
            Label {
                id: latency
                text: root.card.latency ?? ""
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                HoverHandler {
                    id: latencyHover
                }
                ToolTip.text: root.card.latencyTooltip ?? ""
                ToolTip.visible: latencyHover.hovered
                ToolTip.delay: 500
            }
            Label {
                id: speed
                text: root.card.speed ?? ""
                color: Theme.onSurface
                elide: Text.ElideRight
                horizontalAlignment: figures.columns === 2 ? Text.AlignRight : Text.AlignLeft
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                HoverHandler {
                    id: speedHover
                }
                ToolTip.text: root.card.speedTooltip ?? ""
                ToolTip.visible: speedHover.hovered
                ToolTip.delay: 500
            }
        }
    }
}
