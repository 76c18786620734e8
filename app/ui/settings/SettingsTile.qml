import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin

// A row of the settings page: an icon, a title with an optional caption, and
// an optional control at its end; a tap emits `clicked`.
ItemDelegate {
    id: tile

    property string iconName
    property string caption
    property alias trailing: trailingSlot.data

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10

    contentItem: RowLayout {
        spacing: 16

        Icon {
            name: tile.iconName
            visible: tile.iconName.length > 0
            color: tile.enabled ? Theme.onSurface : Theme.mutedText
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                text: tile.text
                color: tile.enabled ? Theme.onSurface : Theme.mutedText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            CaptionLabel {
                text: tile.caption
                visible: text.length > 0
                Layout.fillWidth: true
            }
        }
        Item {
            id: trailingSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
