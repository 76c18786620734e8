import QtQuick
import QtQuick.Controls.Material
import Tavrin

// Shows or hides the characters of a password field: a crossed-out eye while
// they show, an open eye while hidden. The field owns the state; the button
// only asks for the flip.
ToolButton {
    id: button

    property bool revealed
    property string label: ShellLabels.passwordLabel

    signal toggled

    contentItem: Icon {
        name: ShellLabels.visibilityIcon(button.revealed)
        color: button.enabled ? Theme.onSurface : Theme.mutedText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    focusPolicy: Qt.StrongFocus
    Accessible.name: ToolTip.text
    ToolTip.visible: hovered || visualFocus
    ToolTip.text: ShellLabels.visibilityTooltip(revealed, label)
    ToolTip.delay: 500
    onClicked: toggled()
}
