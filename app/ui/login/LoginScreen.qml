import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// Signing in with the account the service's operators issued, with the
// built-in node list to look at before that. The form decides what the
// inputs accept and say; this file only lays them out.
Page {
    id: screen
    objectName: "loginScreen"

    LoginForm {
        id: form
        state: VpnState
    }
    WindowShell {
        id: shell
        state: VpnState
    }
    // The form owns the texts: it empties the password when it signs in.
    // Binding elements, unlike plain bindings, survive a write to the field.
    Binding {
        target: account
        property: "text"
        value: form.account
    }
    Binding {
        target: password
        property: "text"
        value: form.password
    }

    // Set apart by its colour, without Material's shadow (drawn through
    // off-screen layers wider than the window).
    header: ToolBar {
        Material.elevation: 0
        Material.background: Theme.surfaceContainerLow
        Material.foreground: Theme.onSurface
        Label {
            anchors.fill: parent
            leftPadding: 16
            text: ShellLabels.title
            font.pixelSize: 20
            verticalAlignment: Text.AlignVCenter
        }
    }

    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 64
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
        }

        ColumnLayout {
            id: column
            width: Math.min(520, scroller.width - 48)
            x: (scroller.width - width) / 2
            y: 32
            spacing: 12

            VelkLogo {
                Layout.preferredWidth: 104
                Layout.preferredHeight: 104
                Layout.alignment: Qt.AlignHCenter
                Accessible.ignored: true
            }
            Label {
                text: form.heading
                font.pixelSize: 22
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
            }
            ErrorBanner {
                objectName: "notice"
                message: shell.notice
                visible: message.length > 0
                Layout.fillWidth: true
            }

            // Each field with its message right below it.
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                TextField {
                    id: account
                    objectName: "account"
                    background: FieldUnderline {
                        field: account
                    }
                    placeholderText: form.accountLabel
                    Accessible.name: form.accountLabel
                    onTextChanged: form.account = text
                    enabled: form.usable
                    inputMethodHints: Qt.ImhNoAutoUppercase
                    onAccepted: password.forceActiveFocus()
                    Layout.fillWidth: true
                }
                Label {
                    text: form.accountError
                    visible: text.length > 0
                    color: Theme.error
                    font.pixelSize: 12
                }
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                TextField {
                    id: password
                    objectName: "password"
                    background: FieldUnderline {
                        field: password
                    }
                    placeholderText: ShellLabels.passwordLabel
                    Accessible.name: ShellLabels.passwordLabel
                    onTextChanged: form.password = text
                    echoMode: form.revealed ? TextInput.Normal : TextInput.Password
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                    enabled: form.usable
                    rightPadding: eye.width + 4
                    onAccepted: form.submit()
                    Layout.fillWidth: true

                    PasswordVisibilityButton {
                        id: eye
                        objectName: "eye"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        revealed: form.revealed
                        enabled: form.usable
                        onToggled: form.toggleRevealed()
                    }
                }
                Label {
                    objectName: "passwordError"
                    text: form.passwordError
                    visible: text.length > 0
                    color: Theme.error
                    font.pixelSize: 12
                }
            }

            CheckBox {
                id: remember
                objectName: "remember"
                text: form.rememberLabel
                checked: form.remember
                onToggled: form.remember = checked
                enabled: form.usable
                Layout.fillWidth: true
                contentItem: Column {
                    leftPadding: remember.indicator.width + remember.spacing
                    Label {
                        text: remember.text
                    }
                    Label {
                        text: form.rememberHint
                        color: Theme.mutedText
                        font.pixelSize: 12
                    }
                }
            }

            FilledButton {
                id: signIn
                objectName: "signIn"
                text: form.buttonText
                enabled: form.usable
                onClicked: form.submit()
                Layout.fillWidth: true
                contentItem: Item {
                    implicitWidth: content.implicitWidth
                    implicitHeight: content.implicitHeight
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 8
                        BusyIndicator {
                            visible: form.working
                            running: visible
                            width: 20
                            height: 20
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Icon {
                            visible: !form.working
                            name: "login"
                            size: 18
                            color: Theme.onPrimary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: signIn.text
                            color: signIn.enabled ? Theme.onPrimary : Theme.mutedText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }

            ItemDelegate {
                id: builtIn
                objectName: "builtInToggle"
                property bool expanded: false
                text: form.builtInTitle
                onClicked: expanded = !expanded
                Layout.fillWidth: true
                Layout.topMargin: 12
                background: StateLayer {
                    control: builtIn
                    implicitHeight: builtIn.Material.delegateHeight
                    color: Theme.onSurface
                }
                contentItem: RowLayout {
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            text: builtIn.text
                        }
                        Label {
                            text: form.builtInHint
                            color: Theme.mutedText
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    Icon {
                        name: builtIn.expanded ? "expand_less" : "expand_more"
                    }
                }
            }
            Column {
                objectName: "builtInList"
                visible: builtIn.expanded
                Layout.fillWidth: true
                Repeater {
                    model: form.builtInNames
                    Label {
                        required property string modelData
                        text: modelData
                        leftPadding: 16
                        topPadding: 6
                        bottomPadding: 6
                    }
                }
            }
        }
    }
}
