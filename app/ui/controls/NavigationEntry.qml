import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// A page of the navigation: its icon beside its name (the sidebar) or above
// it (`stacked`, the bottom bar), in the primary colour while it is the
// `current` page.
ItemDelegate {
    id: entry

    required property int index
    required property string modelData
    property int current
    property string iconName
    property bool stacked: false

    highlighted: current === index
    contentItem: Item {
        implicitWidth: layout.implicitWidth
        implicitHeight: layout.implicitHeight

        GridLayout {
            id: layout
            width: parent.width
            height: entry.stacked ? implicitHeight : parent.height
            columns: entry.stacked ? 1 : 2
            rowSpacing: 2
            columnSpacing: 12

            Icon {
                name: entry.iconName
                color: entry.highlighted ? Theme.primary : Theme.onSurface
                Layout.alignment: entry.stacked ? Qt.AlignHCenter : Qt.AlignVCenter
            }
            Label {
                text: entry.modelData
                color: entry.highlighted ? Theme.primary : Theme.onSurface
                Layout.fillWidth: !entry.stacked
                Layout.alignment: entry.stacked ? Qt.AlignHCenter : Qt.AlignVCenter
            }
        }
    }
}
