import QtQuick
import Tavrin

// What the client records and sends.
SectionCard {
    id: section

    required property SettingsActions settings

    SettingsTile {
        iconName: "privacy_tip"
        text: section.settings.labels.privacy
        caption: section.settings.labels.privacyText
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
    }
}
