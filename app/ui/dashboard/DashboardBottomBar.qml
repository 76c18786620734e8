import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The narrow dashboard's bottom navigation: the pages side by side.
Rectangle {
    id: bar

    required property DashboardFrame frame
    required property Item dashboard

    objectName: "bottomBar"
    color: Theme.surfaceContainerLow
    implicitHeight: 72

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: bar.frame.pageNames
            delegate: NavigationEntry {
                stacked: true
                current: bar.dashboard.page
                iconName: bar.frame.pageIcons[index]
                onClicked: bar.dashboard.page = index
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
