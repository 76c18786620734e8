import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The wide dashboard's header row: the automatic connection on the "连接"
// page, the page's name and the refresh.
RowLayout {
    id: header

    required property DashboardFrame frame
    required property DashboardActions actions
    required property Item dashboard

    spacing: 16

    AutomaticButton {
        frame: header.frame
        visible: header.dashboard.page === 0
        onClicked: header.dashboard.connectAutomatically()
    }
    Label {
        text: header.frame.pageNames[header.dashboard.page]
        font.pixelSize: 22
        color: Theme.onSurface
        Layout.fillWidth: true
    }
    RefreshButton {
        frame: header.frame
        onClicked: header.actions.refresh()
    }
}
