import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The proxy mode selector of the dashboard's controls and the settings page;
// absent in TUN mode, which has its own switch.
ComboBox {
    required property DashboardScreen screen
    required property DashboardActions actions

    objectName: "modeSelector"
    visible: screen.modeSelectorShown
    enabled: screen.modeSelectorEnabled
    implicitWidth: 200
    model: screen.modeLabels
    currentIndex: screen.modeIndex
    displayText: currentIndex < 0 ? screen.modeHint : currentText
    onActivated: index => actions.setMode(screen.modeValues[index])
}
