import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin

// The window: the theme, the page that follows the session (the login screen
// until signed in, then the dashboard) and the page zoom around everything,
// popups included.
ApplicationWindow {
    id: window

    readonly property alias pageZoom: zoom

    width: 1280
    height: 720
    visible: true
    title: ShellLabels.title
    font.family: "QuorvelSans"

    // The colours the window shows, following the theme over 200 ms. One
    // animated colour per object: Qt 6.4 crashes creating an object with
    // more than two Behaviors.
    QtObject {
        id: primary
        property color value: Theme.primary
        Behavior on value  {
            ColorAnimation {
                duration: 200
            }
        }
    }
    QtObject {
        id: surface
        property color value: Theme.surface
        Behavior on value  {
            ColorAnimation {
                duration: 200
            }
        }
    }
    QtObject {
        id: onSurface
        property color value: Theme.onSurface
        Behavior on value  {
            ColorAnimation {
                duration: 200
            }
        }
    }

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: primary.value
    Material.accent: primary.value
    Material.background: surface.value
    Material.foreground: onSurface.value
    color: surface.value

    // Material resolves "System" from the platform's palette: the only
    // brightness Qt 6.4 can tell.
    Item {
        id: platformTheme
        Material.theme: Material.System
    }
    Binding {
        target: Theme
        property: "systemDark"
        value: platformTheme.Material.theme === Material.Dark
    }

    WindowShell {
        id: shell
        state: VpnState
    }

    Item {
        id: page
        objectName: "zoomedPage"

        // By address, not by component: the dashboard, its pages and
        // dialogs and every control they use are only compiled and linked
        // once someone signs in, which keeps them out of the first frame and
        // of the memory the login screen needs.
        Loader {
            anchors.fill: parent
            source: shell.signedIn ? "Dashboard.qml" : "LoginScreen.qml"
        }

        // The update prompt around both pages, where this build can update
        // itself.
        Loader {
            objectName: "updatePrompt"
            anchors.fill: parent
            active: SoftwareUpdates.supported
            sourceComponent: UpdatePrompt {
                shownWindow: window
            }
        }
    }

    PageZoom {
        id: zoom
        window: window
        content: page
        overlay: page.Overlay.overlay
    }
}
