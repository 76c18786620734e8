import QtQuick
import QtQuick.Controls.Material

// Stands in for the settings page until the real one arrives.
Item {
    Label {
        anchors.centerIn: parent
        text: "设置"
    }
}
