import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The one message of the client state, shown while there is one.
Label {
    text: VpnState.notice
    visible: text.length > 0
    wrapMode: Text.Wrap
    padding: 12
}
