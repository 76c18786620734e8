import QtQuick
import QtQuick.Controls.Material

// Shows or hides a password field's text: a crossed-out eye while the text
// is shown, an open eye while it is hidden.
ToolButton {
    id: button

    property bool revealed
    property string label: "密码"

    signal toggled

    contentItem: Icon {
        name: button.revealed ? "visibility_off" : "visibility"
        size: 20
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    Accessible.name: (revealed ? "隐藏" : "显示") + label
    ToolTip.visible: hovered
    ToolTip.text: Accessible.name
    onClicked: toggled()
}
