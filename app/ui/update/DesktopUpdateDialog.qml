import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin

// The update dialog the prompt opens: a scrollable dialog holding a tile for
// the offered release, 480 pixels wide, and "关闭". Closing it removes the
// tile, which cancels a download in flight.
DialogFrame {
    id: dialog
    objectName: "desktopUpdateDialog"

    property SoftwareUpdateOffer offer: null
    property string closeLabel
    // The tile while the dialog is open; none otherwise.
    readonly property Item tile: tileLoader.item

    // Opens the dialog with a fresh tile for `offer`.
    function show(offer) {
        dialog.offer = offer;
        open();
    }

    parent: Overlay.overlay
    preferredWidth: 480 + leftPadding + rightPadding
    closePolicy: Popup.CloseOnEscape
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    Material.accent: Theme.primary

    ScrollView {
        id: scroll
        anchors.fill: parent
        implicitHeight: Math.min(tileLoader.implicitHeight, 520)
        contentWidth: availableWidth

        Loader {
            id: tileLoader
            width: scroll.availableWidth
            active: dialog.visible
            sourceComponent: UpdateTile {
                offer: dialog.offer
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "closeUpdateButton"
            text: dialog.closeLabel
            flat: true
            onClicked: dialog.close()
        }
    }
}
