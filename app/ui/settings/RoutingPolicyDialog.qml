import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// "分流白名单": edits the two routing lists as text, one entry a line. A
// click outside never closes it; Escape does.
DialogFrame {
    id: dialog

    parent: Overlay.overlay
    preferredWidth: 560
    title: form.title
    closePolicy: Popup.CloseOnEscape
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.surfaceContainerLow
    Material.foreground: Theme.onSurface
    Material.accent: Theme.primary

    // Every opening starts from the lists in force.
    onAboutToShow: form.reload()
    onOpened: domainField.editor.forceActiveFocus(Qt.TabFocusReason)

    RoutingPolicyForm {
        id: form
        state: VpnState
        onSaved: dialog.close()
    }

    // A list field: `minLines` to `maxLines` lines tall, scrolling beyond.
    // Tab moves on instead of typing a tab, which no entry may hold.
    component ListField: ScrollView {
        id: view

        property alias text: area.text
        property alias placeholderText: area.placeholderText
        property alias editor: area
        signal edited(string text)
        property int minLines: 3
        property int maxLines: 6

        Layout.fillWidth: true
        // The editor sets lines a whole number of pixels apart, at least a
        // line's spacing; a bar shows there is more than the field shows.
        Layout.preferredHeight: Math.max(minLines, Math.min(maxLines, area.lineCount)) * Math.ceil(metrics.lineSpacing) + area.topPadding + area.bottomPadding
        ScrollBar.vertical.policy: area.lineCount > maxLines ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        enabled: !form.saving

        FontMetrics {
            id: metrics
            font: area.font
        }

        TextArea {
            id: area
            wrapMode: TextEdit.NoWrap
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            selectByMouse: true
            onTextChanged: view.edited(text)
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            text: form.note
            color: Theme.mutedText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: form.domainLabel
            Layout.topMargin: 8
        }
        ListField {
            id: domainField
            objectName: "domainField"
            text: form.domainText
            placeholderText: form.domainHint
            onEdited: text => form.domainText = text
        }
        Label {
            text: form.ipLabel
            Layout.topMargin: 8
        }
        ListField {
            id: ipField
            objectName: "ipField"
            maxLines: 5
            text: form.ipText
            placeholderText: form.ipHint
            onEdited: text => form.ipText = text
        }
        ErrorBanner {
            objectName: "errorBanner"
            message: form.error
            visible: message.length > 0
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Button {
                objectName: "restoreButton"
                text: form.restoreLabel
                flat: true
                enabled: !form.saving
                onClicked: form.restoreDefaults()
            }
            Item {
                Layout.fillWidth: true
            }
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
                enabled: form.canSave
                onClicked: form.save()
            }
        }
    }
}
