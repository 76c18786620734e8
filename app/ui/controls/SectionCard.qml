import QtQuick
import QtQuick.Layouts
import Tavrin

// A rounded card that stacks its content in a column: a section of the
// settings page (its tiles bring their own padding), a block of the usage
// page.
Rectangle {
    id: card

    default property alias content: column.data
    property alias spacing: column.spacing
    property real horizontalPadding: 0
    property real verticalPadding: 4

    implicitHeight: column.implicitHeight + 2 * verticalPadding
    radius: 16
    color: Theme.surfaceContainerLow
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: card.horizontalPadding
        anchors.rightMargin: card.horizontalPadding
        anchors.topMargin: card.verticalPadding
        anchors.bottomMargin: card.verticalPadding
        spacing: 0
    }
}
