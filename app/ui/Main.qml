import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 720
    visible: true
    Material.theme: Material.System

    footer: NoticeBar {}
}
