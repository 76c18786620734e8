import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The proxy mode selector of the dashboard's controls and the settings page;
// absent in TUN mode, which has its own switch.
ComboBox {
    required property ConnectionControls controls
    required property DashboardActions actions

    objectName: "modeSelector"
    visible: controls.modeSelectorShown
    enabled: controls.modeSelectorEnabled
    implicitWidth: 200
    model: controls.modeLabels
    currentIndex: controls.modeIndex
    displayText: currentIndex < 0 ? controls.modeHint : currentText
    onActivated: index => actions.setMode(controls.modeValues[index])
}
