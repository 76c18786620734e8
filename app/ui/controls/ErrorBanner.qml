import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// A message the user must read: an information icon and the text, on the
// theme's error-container colour.
Rectangle {
    id: banner

    property string message

    color: Theme.errorContainer
    radius: 12
    implicitHeight: row.implicitHeight + 24
    implicitWidth: row.implicitWidth + 32

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12

        Icon {
            name: "info"
            color: Theme.onErrorContainer
            Layout.alignment: Qt.AlignTop
        }
        Label {
            text: banner.message
            color: Theme.onErrorContainer
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
