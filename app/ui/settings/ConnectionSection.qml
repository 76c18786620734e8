import QtQuick
import QtQuick.Controls
import Tavrin

// How the next connection runs: the mode, the routing preset and lists, and
// the clean-up of a proxy this client left behind. The mode and routing
// selectors are the dashboard's own.
SectionCard {
    id: section

    required property SettingsActions settings
    required property ConnectionControls controls
    required property DashboardActions dashboardActions

    signal routingListsRequested

    SettingsTile {
        iconName: "lan"
        text: section.settings.labels.mode
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
        trailing: ModeSelector {
            controls: section.controls
            actions: section.dashboardActions
        }
    }
    SettingsTile {
        iconName: "alt_route"
        text: section.settings.labels.preset
        caption: section.settings.labels.presetCaption
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
        trailing: RoutingSelector {
            controls: section.controls
            actions: section.dashboardActions
        }
    }
    SettingsTile {
        objectName: "routingListsTile"
        iconName: "playlist_add_check"
        text: section.settings.labels.routingLists
        caption: section.settings.routingListSummary
        onClicked: section.routingListsRequested()
        trailing: Icon {
            name: "chevron_right"
            color: Theme.mutedText
        }
    }
    SettingsTile {
        iconName: "settings_backup_restore"
        text: section.settings.labels.clearProxy
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
        trailing: Button {
            objectName: "clearProxyButton"
            text: section.settings.labels.clear
            flat: true
            enabled: section.settings.clearProxyEnabled
            onClicked: section.settings.clearProxy()
        }
    }
}
