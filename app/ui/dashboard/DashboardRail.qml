import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The wide dashboard's sidebar: the logo and title while there is room for
// them, then the pages.
Rectangle {
    id: sidebar

    required property DashboardFrame frame
    required property Item dashboard

    objectName: "dashboardSidebar"
    color: Theme.surfaceContainerLow

    readonly property real logoSize: frame.sidebarLogoSize(height)

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 16
        spacing: 12

        VelkLogo {
            visible: sidebar.logoSize > 0
            Accessible.ignored: true
            Layout.preferredWidth: sidebar.logoSize
            Layout.preferredHeight: sidebar.logoSize
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            visible: sidebar.logoSize > 0
            text: ShellLabels.title
            font.bold: true
            font.pixelSize: 18
            color: Theme.onSurface
            Layout.alignment: Qt.AlignHCenter
        }
        Hairline {
            visible: sidebar.logoSize > 0
            Layout.fillWidth: true
        }
        Repeater {
            model: sidebar.frame.pageNames
            delegate: NavigationEntry {
                current: sidebar.dashboard.page
                iconName: sidebar.frame.pageIcons[index]
                onClicked: sidebar.dashboard.page = index
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
