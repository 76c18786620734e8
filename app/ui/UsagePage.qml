import QtQuick
import QtQuick.Controls.Material

// Stands in for the usage page until the real one arrives.
Item {
    Label {
        anchors.centerIn: parent
        text: "用量"
    }
}
