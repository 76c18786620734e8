import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The update prompt: checks after the window's first frame and hourly, and
// asks once per version, "发现新版本", whether to look at a newer release;
// "查看更新" opens the update dialog. Shows nothing else but a passing
// message when an offer could not be opened.
Item {
    id: prompt

    // The window whose first frame starts the checks.
    required property QtObject shownWindow
    readonly property alias screen: screen
    // Both dialogs are made the first time they are needed and kept after
    // that, so a client that is offered nothing carries neither their
    // objects nor the bold face their titles are drawn in. Null until then.
    readonly property QtObject dialog: dialogLoader.item
    readonly property QtObject desktopUpdate: desktopUpdateLoader.item

    anchors.fill: parent

    UpdatePromptScreen {
        id: screen
        updates: SoftwareUpdates
        onChanged: {
            if (asking)
                dialogLoader.active = true;
        }
        onOpenRequested: offer => {
            desktopUpdateLoader.active = true;
            desktopUpdateLoader.item.show(offer);
        }
    }

    Connections {
        target: prompt.shownWindow
        enabled: !started
        property bool started: false
        // On the next turn, not inside the swap: the first check loads the
        // transport, which would hold the frame it follows.
        function onFrameSwapped() {
            started = true;
            Qt.callLater(screen.start);
        }
    }

    Loader {
        id: dialogLoader
        active: false
        sourceComponent: DialogFrame {
            objectName: "updatePromptDialog"
            parent: Overlay.overlay
            visible: screen.asking
            title: screen.labels.title
            closePolicy: Popup.CloseOnEscape
            Material.theme: Theme.dark ? Material.Dark : Material.Light
            Material.background: Theme.surfaceContainerLow
            Material.foreground: Theme.onSurface
            Material.accent: Theme.primary
            onClosed: screen.answer(false)

            ScrollView {
                anchors.fill: parent
                implicitHeight: Math.min(column.implicitHeight, 360)
                contentWidth: availableWidth

                ColumnLayout {
                    id: column
                    width: parent.width
                    spacing: 12
                    Label {
                        objectName: "promptVersion"
                        text: screen.version
                        font.bold: true
                    }
                    Label {
                        objectName: "promptNotes"
                        text: screen.notes
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            footer: DialogButtonBox {
                Button {
                    objectName: "notNowButton"
                    text: screen.labels.notNow
                    flat: true
                    onClicked: screen.answer(false)
                }
                FilledButton {
                    objectName: "viewUpdateButton"
                    text: screen.labels.view
                    onClicked: screen.answer(true)
                }
            }
        }
    }

    Loader {
        id: desktopUpdateLoader
        active: false
        sourceComponent: DesktopUpdateDialog {
            closeLabel: screen.labels.close
        }
    }

    Rectangle {
        objectName: "promptMessage"
        visible: screen.message.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: messageLabel.implicitWidth + 40
        height: messageLabel.implicitHeight + 24
        radius: 8
        color: Theme.onSurface

        Label {
            id: messageLabel
            anchors.centerIn: parent
            text: screen.message
            color: Theme.surface
        }
    }
}
