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

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 48, 760)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            SectionHeading {
                text: actions.labels.heading
                Layout.topMargin: 24
            }

            AccountSection {
                settings: actions
                Layout.fillWidth: true
                onPasswordRequested: passwordDialog.open()
            }

            UpdateTile {
                objectName: "updateTile"
                Layout.fillWidth: true
            }

            SubscriptionSection {
                settings: actions
                Layout.fillWidth: true
            }

            ConnectionSection {
                settings: actions
                controls: connectionControls
                dashboardActions: controlsActions
                Layout.fillWidth: true
                onRoutingListsRequested: routingDialog.open()
            }

            AppearanceSection {
                settings: actions
                Layout.fillWidth: true
            }

            PrivacySection {
                settings: actions
                Layout.fillWidth: true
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
