import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T

// A text field's underline as Material draws it, but never thinner than one
// screen pixel: below 100 % page zoom Material's own one-pixel line is scaled
// under a pixel and vanishes.
Hairline {
    required property T.TextField field
    readonly property bool emphasised: field.activeFocus || (field.enabled && field.hovered)

    y: field.height - height - field.bottomPadding + 8
    implicitWidth: 120
    height: thickness * (emphasised ? 2 : 1)
    color: field.activeFocus ? field.Material.accentColor : emphasised ? field.Material.primaryTextColor : field.Material.hintTextColor
}
