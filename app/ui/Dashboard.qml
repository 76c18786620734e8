import QtQuick
import QtQuick.Controls.Material
import Tavrin

// Stands in for the dashboard until it is built: who is signed in.
Label {
    text: VpnState.session.username
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
