import QtQuick
import QtQuick.Templates as T

// A control's feedback for hover, keyboard focus and press: a wash of its
// content colour. It stands in for Material's ripple, whose wave keeps an
// image as large as the control's diagonal squared (a megabyte for a
// full-width row) on the software renderer.
Rectangle {
    required property T.AbstractButton control

    opacity: Theme.stateLayerOpacity(control.down, control.visualFocus, control.hovered)
}
