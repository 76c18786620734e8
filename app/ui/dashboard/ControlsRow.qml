import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The controls under the status card: the TUN switch, the proxy mode, the
// routing preset, the provider filter and the node search.
Flow {
    id: controls

    required property DashboardActions actions
    required property Item dashboard
    required property CatalogPage catalog

    spacing: 12

    ConnectionControls {
        id: connectionControls
        state: VpnState
    }

    RowLayout {
        spacing: 4
        height: 48
        Label {
            text: "TUN"
            color: Theme.onSurface
        }
        Switch {
            objectName: "tunSwitch"
            checked: connectionControls.tunOn
            enabled: connectionControls.tunEnabled
            ToolTip.text: connectionControls.tunTooltip
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onToggled: {
                controls.actions.setWindowsTun(checked);
                checked = Qt.binding(function () {
                        return connectionControls.tunOn;
                    });
            }
        }
    }

    ModeSelector {
        controls: connectionControls
        actions: controls.actions
    }

    RoutingSelector {
        controls: connectionControls
        actions: controls.actions
    }

    ComboBox {
        objectName: "providerFilter"
        enabled: controls.catalog.providerChoices.length > 1
        width: 170
        model: controls.catalog.providerChoices
        currentIndex: controls.catalog.providerIndex
        onActivated: index => controls.dashboard.provider = index === 0 ? "" : controls.catalog.providerChoices[index]
    }

    TextField {
        id: search
        objectName: "searchField"
        width: 220
        background: FieldUnderline {
            field: search
        }
        placeholderText: controls.catalog.searchHint
        text: controls.dashboard.query
        onTextEdited: controls.dashboard.query = text
    }
}
