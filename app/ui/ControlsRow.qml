import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The controls under the status card: the TUN switch, the proxy mode, the
// routing preset, the provider filter and the node search.
Flow {
    id: controls

    required property DashboardScreen screen
    required property DashboardActions actions
    required property Item dashboard
    required property CatalogPage catalog

    spacing: 12

    RowLayout {
        spacing: 4
        height: 48
        Label {
            text: "TUN"
            color: Theme.onSurface
        }
        Switch {
            objectName: "tunSwitch"
            checked: controls.screen.tunOn
            enabled: controls.screen.tunEnabled
            ToolTip.text: controls.screen.tunTooltip
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onToggled: {
                controls.actions.setWindowsTun(checked)
                checked = Qt.binding(function () { return controls.screen.tunOn })
            }
        }
    }

    ComboBox {
        objectName: "modeSelector"
        visible: controls.screen.modeSelectorShown
        enabled: controls.screen.modeSelectorEnabled
        width: 200
        model: controls.screen.modeLabels
        currentIndex: controls.screen.modeIndex
        displayText: currentIndex < 0 ? controls.screen.modeHint : currentText
        onActivated: index => controls.actions.setMode(controls.screen.modeValues[index])
    }

    ComboBox {
        objectName: "routingSelector"
        enabled: controls.screen.routingEnabled
        width: 170
        model: controls.screen.routingLabels
        currentIndex: controls.screen.routingIndex
        ToolTip.text: controls.screen.routingTooltip
        ToolTip.visible: hovered
        ToolTip.delay: 500
        onActivated: index => controls.actions.setRoutingPreset(index)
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
        objectName: "searchField"
        width: 220
        placeholderText: controls.catalog.searchHint
        text: controls.dashboard.query
        onTextEdited: controls.dashboard.query = text
    }
}
