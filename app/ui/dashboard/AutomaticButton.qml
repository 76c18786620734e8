import QtQuick
import QtQuick.Controls.Material
import Tavrin

// "自动连接" in the dashboard's header, wide or narrow.
FilledButton {
    required property DashboardFrame frame

    objectName: "automaticButton"
    text: frame.automaticText
    enabled: frame.automaticEnabled
    ToolTip.text: frame.automaticTooltip
    ToolTip.visible: hovered
    ToolTip.delay: 500
}
