import QtQuick
import QtQuick.Controls
import Tavrin

// The small muted line under or above what it explains: a tile's caption, a
// usage row's readings, a dialog field's name.
Label {
    color: Theme.mutedText
    font.pixelSize: 13
    wrapMode: Text.Wrap
}
