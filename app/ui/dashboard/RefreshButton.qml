import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The refresh of the catalog and usage in the dashboard's header, wide or
// narrow; it rests while a refresh runs.
ToolButton {
    id: refreshButton

    required property DashboardFrame frame

    objectName: "refreshButton"
    enabled: !frame.refreshing
    contentItem: Icon {
        name: "refresh"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: refreshButton.enabled ? 1 : 0.38
    }
    ToolTip.text: frame.refreshTooltip
    ToolTip.visible: hovered
    ToolTip.delay: 500
}
