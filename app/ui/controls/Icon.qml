import QtQuick

// An icon of the Material Icons font, named by its ligature ("visibility",
// "public", "settings"); the font is loaded when the app starts.
Text {
    property string name
    property real size: 24

    text: name
    font.family: "Material Icons"
    font.pixelSize: size
    color: Theme.onSurface
    Accessible.ignored: true
}
