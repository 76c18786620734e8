import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// "修改账号密码": changes the account password. A click outside never closes
// it, and nothing closes it while the change is in flight.
DialogFrame {
    id: dialog

    // The change went through; the dialog closes itself.
    signal succeeded

    parent: Overlay.overlay
    title: form.title
    closePolicy: form.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.surfaceContainerLow
    Material.foreground: Theme.onSurface
    Material.accent: Theme.primary

    // Every opening starts empty, with the texts hidden.
    onAboutToShow: {
        currentField.clear();
        nextField.clear();
        confirmationField.clear();
        form.reset();
    }
    onOpened: currentField.forceActiveFocus(Qt.TabFocusReason)

    PasswordChangeForm {
        id: form
        state: VpnState
        onSucceeded: {
            dialog.succeeded();
            dialog.close();
        }
    }

    function submit() {
        form.submit(currentField.text, nextField.text, confirmationField.text);
    }

    component SecretField: TextField {
        id: field

        property bool shown
        property alias eyeLabel: eye.label
        signal eyeToggled

        Layout.fillWidth: true
        background: FieldUnderline {
            field: field
        }
        enabled: !form.saving
        echoMode: shown ? TextInput.Normal : TextInput.Password
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        Accessible.name: eye.label
        rightPadding: eye.width + 4
        selectByMouse: true

        PasswordVisibilityButton {
            id: eye
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            revealed: field.shown
            onToggled: field.eyeToggled()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        CaptionLabel {
            text: form.currentLabel
        }
        SecretField {
            id: currentField
            objectName: "currentField"
            eyeLabel: form.currentLabel
            shown: form.currentShown
            onEyeToggled: form.toggleShown(PasswordChangeForm.Current)
            onAccepted: nextField.forceActiveFocus(Qt.TabFocusReason)
        }
        CaptionLabel {
            text: form.nextLabel
        }
        SecretField {
            id: nextField
            objectName: "nextField"
            eyeLabel: form.nextLabel
            shown: form.nextShown
            onEyeToggled: form.toggleShown(PasswordChangeForm.Next)
            onAccepted: confirmationField.forceActiveFocus(Qt.TabFocusReason)
        }
        CaptionLabel {
            text: form.confirmationLabel
        }
        SecretField {
            id: confirmationField
            objectName: "confirmationField"
            eyeLabel: form.confirmationLabel
            shown: form.confirmationShown
            onEyeToggled: form.toggleShown(PasswordChangeForm.Confirmation)
            onAccepted: dialog.submit()
        }
        Label {
            text: form.note
            Layout.topMargin: 8
            color: Theme.mutedText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "errorLabel"
            text: form.error
            visible: text.length > 0
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                objectName: "cancelButton"
                text: form.cancelLabel
                flat: true
                enabled: !form.saving
                onClicked: dialog.close()
            }
            FilledButton {
                objectName: "saveButton"
                text: form.saveLabel
                enabled: !form.saving
                onClicked: dialog.submit()
            }
        }
    }
}
