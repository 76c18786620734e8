import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A dialog's main action: filled with the theme's primary colour, its text
// in the colour meant for it (Material's own is white, unreadable on the
// light primary of the dark theme).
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
}
