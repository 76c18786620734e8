import QtQuick
import QtQuick.Controls
import Tavrin

// The two subscription links, each copied with a tap.
SectionCard {
    id: section

    required property SettingsActions settings

    // A link tile's end: a progress indicator while its link is fetched, a
    // copy icon otherwise.
    component CopyMark: Item {
        property bool busy

        implicitWidth: 28
        implicitHeight: 28

        BusyIndicator {
            anchors.fill: parent
            running: parent.busy
            visible: running
        }
        Icon {
            anchors.centerIn: parent
            name: "content_copy"
            size: 20
            visible: !parent.busy
            color: Theme.mutedText
        }
    }

    SettingsTile {
        objectName: "shadowrocketTile"
        iconName: "link"
        text: section.settings.labels.copyShadowrocket
        caption: section.settings.labels.subscriptionCaption
        enabled: section.settings.subscriptionsEnabled
        onClicked: section.settings.copySubscription(SettingsActions.Shadowrocket)
        trailing: CopyMark {
            busy: section.settings.copyingShadowrocket
        }
    }
    SettingsTile {
        objectName: "singBoxTile"
        iconName: "link"
        text: section.settings.labels.copySingBox
        caption: section.settings.labels.subscriptionCaption
        enabled: section.settings.subscriptionsEnabled
        onClicked: section.settings.copySubscription(SettingsActions.SingBox)
        trailing: CopyMark {
            busy: section.settings.copyingSingBox
        }
    }
}
