import QtQuick
import QtQuick.Controls.Material

// A filter chip: an outlined label, filled and outlined in the accent
// colour while chosen.
AbstractButton {
    id: chip

    property color textColor: Theme.onSurface

    checkable: true
    padding: 6
    leftPadding: 12
    rightPadding: 12
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(36, contentItem.implicitHeight + topPadding + bottomPadding)

    contentItem: Label {
        text: chip.text
        color: chip.textColor
        opacity: chip.enabled ? 1 : 0.38
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: chip.checked ? Theme.surfaceContainerLow : "transparent"
        border.color: chip.checked ? Theme.primary : Theme.outlineVariant
        border.width: chip.visualFocus ? 2 : 1
    }
}
