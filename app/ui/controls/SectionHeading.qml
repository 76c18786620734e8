import QtQuick
import QtQuick.Controls

// The heading above a page's cards.
Label {
    font.pixelSize: 22
    font.weight: Font.Medium
}
