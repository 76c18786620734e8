import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The routing preset selector of the dashboard's controls and the settings
// page; a change applies to the next connection.
ComboBox {
    required property DashboardScreen screen
    required property DashboardActions actions

    objectName: "routingSelector"
    enabled: screen.routingEnabled
    implicitWidth: 170
    model: screen.routingLabels
    currentIndex: screen.routingIndex
    ToolTip.text: screen.routingTooltip
    ToolTip.visible: hovered
    ToolTip.delay: 500
    onActivated: index => actions.setRoutingPreset(index)
}
