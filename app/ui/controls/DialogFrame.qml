import QtQuick
import QtQuick.Controls
import Tavrin

// The frame every dialog shares: modal, centred on its parent, at most
// `preferredWidth` wide and `sideMargin` narrower than the parent, over the
// house scrim.
Dialog {
    property real preferredWidth: 440
    property real sideMargin: 48

    modal: true
    anchors.centerIn: parent
    width: Math.min(preferredWidth, parent ? parent.width - sideMargin : preferredWidth)
    // The style's dim lightens the page in the dark theme.
    Overlay.modal: Rectangle {
        color: Theme.scrim
    }
}
