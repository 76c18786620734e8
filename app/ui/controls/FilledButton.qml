import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A screen's or dialog's main action: filled with the theme's primary colour,
// its text in the colour meant for it (Material's own is white, unreadable on
// the light primary of the dark theme).
Button {
    id: button

    highlighted: true
    Material.accent: Theme.primary

    contentItem: Label {
        text: button.text
        font: button.font
        color: button.enabled ? Theme.onPrimary : Theme.mutedText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    // Flat, as the theme's filled buttons are. Material's own background
    // draws its shadow through two off-screen layers 200 pixels larger than
    // the button on each side (over a megabyte each for a wide button, and
    // the software renderer cannot draw that shadow at all).
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: button.Material.buttonHeight
        radius: 2
        color: button.enabled ? button.Material.highlightedButtonColor : button.Material.buttonDisabledColor

        StateLayer {
            control: button
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onPrimary
        }
    }
}
