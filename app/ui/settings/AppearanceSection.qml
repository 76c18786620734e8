import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin

// The theme: the system's, light or dark.
SectionCard {
    id: section

    required property SettingsActions settings

    SettingsTile {
        iconName: "palette"
        text: section.settings.labels.appearance
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
        trailing: RowLayout {
            spacing: 0
            Repeater {
                model: section.settings.themeLabels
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
