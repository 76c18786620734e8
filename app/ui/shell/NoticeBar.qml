import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The one message of the client state, shown while there is one.
Label {
    WindowShell {
        id: shell
        state: VpnState
    }

    text: shell.notice
    visible: text.length > 0
    wrapMode: Text.Wrap
    padding: 12
}
