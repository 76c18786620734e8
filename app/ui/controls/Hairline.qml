import QtQuick
import Tavrin

// A divider one screen pixel thick at every page zoom (the window's
// `pageZoom`, when the page is inside one).
Rectangle {
    property bool vertical: false
    readonly property real thickness: Window.window && Window.window.pageZoom ? Window.window.pageZoom.hairline : 1

    color: Theme.outlineVariant
    implicitHeight: vertical ? 0 : thickness
    implicitWidth: vertical ? thickness : 0
}
