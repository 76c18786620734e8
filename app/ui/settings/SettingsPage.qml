import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// "设置": the account, subscription links, network and routing choices, the
// routing lists, the proxy clean-up, appearance, privacy and logout.
Page {
    id: page
    objectName: "settingsPage"

    // Tests and screenshots reach the dialogs here.
    readonly property alias passwordDialog: passwordDialog
    readonly property alias routingDialog: routingDialog

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.foreground: Theme.onSurface
    Material.accent: Theme.primary
    background: Rectangle {
        color: Theme.surface
    }

    SettingsActions {
        id: actions
        state: VpnState
    }
    // The mode and routing selectors are the dashboard's own.
    ConnectionControls {
        id: connectionControls
        state: VpnState
    }
    DashboardActions {
        id: controlsActions
        state: VpnState
    }

    PasswordDialog {
        id: passwordDialog
        onSucceeded: actions.confirmPasswordChange()
    }
    RoutingPolicyDialog {
        id: routingDialog
    }

    // A row of the page: an icon, a title with an optional caption, and an
    // optional control at its end; a tap emits `clicked`.
    component Tile: ItemDelegate {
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
                Label {
                    text: tile.caption
                    visible: text.length > 0
                    color: Theme.mutedText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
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

    // A subscription tile's end: a progress indicator while its link is
    // fetched, a copy icon otherwise.
    component CopyMark: Item {
        property bool busy

        implicitWidth: 28
        implicitHeight: 28

        BusyIndicator {
            anchors.fill: parent
            running: parent.busy
            visible: running
        }
        Icon {
            anchors.centerIn: parent
            name: "content_copy"
            size: 20
            visible: !parent.busy
            color: Theme.mutedText
        }
    }

    component SectionCard: Rectangle {
        default property alias rows: column.data

        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 8
        radius: 16
        color: Theme.surfaceContainerLow
        border.color: Theme.outlineVariant

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            spacing: 0
        }
    }

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 48, 760)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Label {
                text: actions.labels.heading
                font.pixelSize: 22
                font.weight: Font.Medium
                Layout.topMargin: 24
            }

            SectionCard {
                Tile {
                    objectName: "accountTile"
                    iconName: "account_circle"
                    text: actions.username
                    caption: actions.labels.accountCaption
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                }
                Tile {
                    objectName: "passwordTile"
                    iconName: "lock_reset"
                    text: actions.labels.changePassword
                    onClicked: passwordDialog.open()
                    trailing: Icon {
                        name: "chevron_right"
                        color: Theme.mutedText
                    }
                }
            }

            // The software update tile takes this place once it exists.
            Item {
                objectName: "updateSlot"
                Layout.fillWidth: true
            }

            SectionCard {
                Tile {
                    objectName: "shadowrocketTile"
                    iconName: "link"
                    text: actions.labels.copyShadowrocket
                    caption: actions.labels.subscriptionCaption
                    enabled: actions.subscriptionsEnabled
                    onClicked: actions.copySubscription(SettingsActions.Shadowrocket)
                    trailing: CopyMark {
                        busy: actions.copyingShadowrocket
                    }
                }
                Tile {
                    objectName: "singBoxTile"
                    iconName: "link"
                    text: actions.labels.copySingBox
                    caption: actions.labels.subscriptionCaption
                    enabled: actions.subscriptionsEnabled
                    onClicked: actions.copySubscription(SettingsActions.SingBox)
                    trailing: CopyMark {
                        busy: actions.copyingSingBox
                    }
                }
            }

            SectionCard {
                Tile {
                    iconName: "lan"
                    text: actions.labels.mode
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                    trailing: ModeSelector {
                        controls: connectionControls
                        actions: controlsActions
                    }
                }
                Tile {
                    iconName: "alt_route"
                    text: actions.labels.preset
                    caption: actions.labels.presetCaption
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                    trailing: RoutingSelector {
                        controls: connectionControls
                        actions: controlsActions
                    }
                }
                Tile {
                    objectName: "routingListsTile"
                    iconName: "playlist_add_check"
                    text: actions.labels.routingLists
                    caption: actions.routingListSummary
                    onClicked: routingDialog.open()
                    trailing: Icon {
                        name: "chevron_right"
                        color: Theme.mutedText
                    }
                }
                Tile {
                    iconName: "settings_backup_restore"
                    text: actions.labels.clearProxy
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                    trailing: Button {
                        objectName: "clearProxyButton"
                        text: actions.labels.clear
                        flat: true
                        enabled: actions.clearProxyEnabled
                        onClicked: actions.clearProxy()
                    }
                }
            }

            SectionCard {
                Tile {
                    iconName: "palette"
                    text: actions.labels.appearance
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                    trailing: RowLayout {
                        spacing: 0
                        Repeater {
                            model: actions.themeLabels
                            RadioButton {
                                required property int index
                                required property string modelData
                                objectName: "theme" + index
                                text: modelData
                                checked: Theme.mode === index
                                onClicked: Theme.mode = index
                            }
                        }
                    }
                }
            }

            SectionCard {
                Tile {
                    iconName: "privacy_tip"
                    text: actions.labels.privacy
                    caption: actions.labels.privacyText
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                }
            }

            Button {
                id: logoutButton
                objectName: "logoutButton"
                text: actions.labels.logout
                enabled: actions.logoutEnabled
                flat: true
                Material.foreground: Theme.error
                Layout.alignment: Qt.AlignLeft
                Layout.bottomMargin: 24
                onClicked: actions.logout()
                contentItem: RowLayout {
                    spacing: 8
                    Icon {
                        name: "logout"
                        size: 20
                        color: Theme.error
                        opacity: logoutButton.enabled ? 1 : 0.4
                    }
                    Label {
                        text: actions.labels.logout
                        color: Theme.error
                        opacity: logoutButton.enabled ? 1 : 0.4
                    }
                }
            }
        }
    }

    // The page's short confirmation ("密码已修改", "… 订阅链接已复制").
    Rectangle {
        objectName: "pageMessage"
        visible: actions.message.length > 0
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
            text: actions.message
            color: Theme.surface
        }
    }
}
