import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The narrow dashboard's top bar: the logo, the automatic connection on the
// "连接" page, the title over the page's name, and the refresh.
Rectangle {
    id: bar

    required property DashboardFrame frame
    required property DashboardActions actions
    required property Item dashboard

    objectName: "topBar"
    color: Theme.surfaceContainerLow
    implicitHeight: 64

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 12

        VelkLogo {
            Accessible.ignored: true
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
        }
        AutomaticButton {
            frame: bar.frame
            visible: bar.dashboard.page === 0
            onClicked: bar.dashboard.connectAutomatically()
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Label {
                text: ShellLabels.title
                font.bold: true
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                text: bar.frame.pageNames[bar.dashboard.page]
                color: Theme.mutedText
            }
        }
        RefreshButton {
            frame: bar.frame
            onClicked: bar.actions.refresh()
        }
    }
}
