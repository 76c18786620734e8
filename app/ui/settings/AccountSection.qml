import QtQuick
import Tavrin

// The signed-in account and the entry to its password.
SectionCard {
    id: section

    required property SettingsActions settings

    signal passwordRequested

    SettingsTile {
        objectName: "accountTile"
        iconName: "account_circle"
        text: section.settings.username
        caption: section.settings.labels.accountCaption
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
    }
    SettingsTile {
        objectName: "passwordTile"
        iconName: "lock_reset"
        text: section.settings.labels.changePassword
        onClicked: section.passwordRequested()
        trailing: Icon {
            name: "chevron_right"
            color: Theme.mutedText
        }
    }
}
