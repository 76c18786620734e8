import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// "软件更新": the running version, the status, the notes, the download's bar
// and the buttons, with the install confirmation. `offer`, when given, is the
// release the tile starts with (the update dialog's).
SectionCard {
    id: card

    property SoftwareUpdateOffer offer: null
    readonly property alias screen: screen
    readonly property alias confirmation: confirmation

    horizontalPadding: 16
    verticalPadding: 12
    spacing: 8

    UpdateTileScreen {
        id: screen
        updates: SoftwareUpdates
        offer: card.offer
    }

    RowLayout {
        spacing: 16
        Icon {
            name: "system_update"
        }
        Label {
            objectName: "updateTitle"
            text: screen.labels.title
            font.bold: true
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "currentVersion"
        text: screen.currentVersion
        Layout.fillWidth: true
    }
    Label {
        objectName: "updateStatus"
        text: screen.statusText
        visible: text.length > 0
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    CaptionLabel {
        objectName: "releaseNotes"
        text: screen.notes
        visible: text.length > 0
        Layout.fillWidth: true
    }
    ProgressBar {
        objectName: "downloadProgress"
        visible: screen.progressVisible
        value: screen.progress
        Layout.fillWidth: true
    }
    // A positioner, not a layout: a layout in the update dialog's popup
    // kept its buttons on top of each other until the next resize.
    Row {
        visible: screen.supported
        spacing: 8
        Button {
            objectName: "checkButton"
            text: screen.labels.check
            flat: true
            enabled: !screen.busy
            onClicked: screen.check()
        }
        Button {
            objectName: "downloadButton"
            text: screen.labels.download
            flat: true
            visible: screen.downloadVisible
            enabled: !screen.busy
            onClicked: screen.download()
        }
        FilledButton {
            objectName: "installButton"
            text: screen.labels.install
            visible: screen.installVisible
            enabled: !screen.busy
            onClicked: screen.install()
        }
    }
    CaptionLabel {
        objectName: "updateElsewhere"
        visible: !screen.supported
        text: screen.labels.elsewhere
        Layout.fillWidth: true
    }

    DialogFrame {
        id: confirmation
        objectName: "installConfirmation"
        parent: Overlay.overlay
        visible: screen.confirming
        title: screen.confirmationTitle
        closePolicy: Popup.CloseOnEscape
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        Material.background: Theme.surfaceContainerLow
        Material.foreground: Theme.onSurface
        Material.accent: Theme.primary
        onClosed: screen.confirm(false)

        Label {
            text: screen.labels.confirmation
            wrapMode: Text.Wrap
            width: parent.width
        }
        footer: DialogButtonBox {
            Button {
                objectName: "laterButton"
                text: screen.labels.later
                flat: true
                onClicked: screen.confirm(false)
            }
            FilledButton {
                objectName: "installAndRestartButton"
                text: screen.labels.installAndRestart
                onClicked: screen.confirm(true)
            }
        }
    }
}
