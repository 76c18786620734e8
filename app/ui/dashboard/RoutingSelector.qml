import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The routing preset selector of the dashboard's controls and the settings
// page; a change applies to the next connection.
ComboBox {
    required property ConnectionControls controls
    required property DashboardActions actions

    objectName: "routingSelector"
    enabled: controls.routingEnabled
    implicitWidth: 170
    model: controls.routingLabels
    currentIndex: controls.routingIndex
    ToolTip.text: controls.routingTooltip
    ToolTip.visible: hovered
    ToolTip.delay: 500
    onActivated: index => actions.setRoutingPreset(index)
}
