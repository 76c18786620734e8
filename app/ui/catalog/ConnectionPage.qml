import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// The "连接" page: the status card and the controls on top, then the
// catalog's filters and its nodes as continent headings and rows of cards,
// all in one list that only builds the rows in view.
Item {
    id: page

    required property Item dashboard
    required property DashboardActions actions
    readonly property alias catalog: catalog

    readonly property real margin: 16
    readonly property real spacing: 12
    readonly property real cardHeight: catalog.cardHeight(16 * dashboard.textScale)

    CatalogPage {
        id: catalog
        state: VpnState
        theme: Theme
        provider: page.dashboard.provider
        query: page.dashboard.query
        favoritesOnly: page.dashboard.favoritesOnly
        width: list.width - 2 * page.margin
    }

    ListView {
        id: list
        objectName: "catalogList"
        anchors.fill: parent
        clip: true
        model: catalog.rows
        bottomMargin: page.margin
        // Rows scrolled out are given the next rows to show instead of being
        // destroyed and made again: making a row of cards costs more than a
        // frame has.
        reuseItems: true
        ScrollBar.vertical: ScrollBar {
        }

        header: ColumnLayout {
            // The height last laid out, to tell whether the view showed the
            // top before the header grew or shrank.
            property real laidOutHeight: 0
            // The view cannot be moved while it is still creating the
            // header, and shows its top then anyway.
            property bool created: false

            width: list.width
            spacing: page.spacing

            // A view at the top stays there when the header changes height
            // (a notice, a connection's figures, wrapped controls), where
            // it would otherwise keep its first row in place and cut the
            // header off.
            onHeightChanged: {
                const wasAtTop = list.contentY <= -laidOutHeight + 1;
                laidOutHeight = height;
                if (wasAtTop && created)
                    list.positionViewAtBeginning();
            }
            Component.onCompleted: created = true

            StatusCard {
                actions: page.actions
                Layout.fillWidth: true
                Layout.topMargin: page.margin
                Layout.leftMargin: page.margin
                Layout.rightMargin: page.margin
            }
            ControlsRow {
                actions: page.actions
                dashboard: page.dashboard
                catalog: page.catalog
                Layout.fillWidth: true
                Layout.leftMargin: page.margin
                Layout.rightMargin: page.margin
            }
            Label {
                text: catalog.heading
                font.pixelSize: 20
                font.bold: true
                color: Theme.onSurface
                Layout.leftMargin: page.margin
                Layout.topMargin: 4
            }
            Label {
                visible: text.length > 0
                text: catalog.catalogCaption
                color: Theme.mutedText
                Layout.leftMargin: page.margin
            }
            Flow {
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: page.margin
                Layout.rightMargin: page.margin

                Repeater {
                    objectName: "filterChips"
                    // By count, so that a new list of the same chips keeps them.
                    model: catalog.chips.length
                    delegate: Chip {
                        required property int index
                        readonly property var chip: catalog.chips[index]
                        objectName: "chip" + index
                        text: chip.label
                        textColor: chip.color
                        checked: chip.selected
                        onClicked: {
                            page.actions.setFilter(chip.filter);
                            checked = Qt.binding(() => chip.selected);
                        }
                    }
                }
                Chip {
                    objectName: "favoritesChip"
                    text: catalog.favoritesText
                    checked: page.dashboard.favoritesOnly
                    onClicked: {
                        page.dashboard.favoritesOnly = !page.dashboard.favoritesOnly;
                        checked = Qt.binding(() => page.dashboard.favoritesOnly);
                    }
                }
                Button {
                    objectName: "testAllButton"
                    topInset: 0
                    bottomInset: 0
                    implicitHeight: 36
                    text: catalog.testAllText
                    enabled: catalog.testAllEnabled
                    highlighted: catalog.measuringManually
                    ToolTip.text: catalog.testAllTooltip
                    ToolTip.visible: hovered && catalog.testAllTooltip.length > 0
                    ToolTip.delay: 500
                    onClicked: catalog.measuringManually ? page.actions.stopMeasurements() : page.actions.measureAllNodes()
                }
            }
            ErrorBanner {
                visible: catalog.quotaBanner.length > 0
                message: catalog.quotaBanner
                Layout.fillWidth: true
                Layout.leftMargin: page.margin
                Layout.rightMargin: page.margin
            }
            Label {
                objectName: "emptyText"
                visible: text.length > 0
                text: catalog.emptyText
                color: Theme.mutedText
                Layout.leftMargin: page.margin
                Layout.topMargin: 24
            }
        }

        delegate: Item {
            id: row

            required property string kind
            required property string heading
            required property string count
            required property var cards

            width: list.width
            height: kind === "heading" ? 48 : page.cardHeight + page.spacing

            // A row put aside for reuse keeps its place until it is given
            // another; hidden, its cards take no tap or hover there.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true

            RowLayout {
                visible: row.kind === "heading"
                anchors.fill: parent
                anchors.leftMargin: page.margin
                anchors.rightMargin: page.margin
                spacing: 8

                Icon {
                    name: "public"
                    size: 20
                    color: Theme.mutedText
                }
                Label {
                    text: row.heading
                    font.bold: true
                    color: Theme.onSurface
                }
                Label {
                    text: row.count
                    color: Theme.mutedText
                }
                Hairline {
                    Layout.fillWidth: true
                }
            }

            Row {
                visible: row.kind === "cards"
                x: page.margin
                spacing: page.spacing

                Repeater {
                    // By count, so that new results update the cards in place.
                    model: row.kind === "cards" ? row.cards.length : 0
                    delegate: NodeCard {
                        required property int index
                        card: row.cards[index] ?? ({})
                        dashboard: page.dashboard
                        actions: page.actions
                        menuText: catalog.menuText
                        quotaTooltip: catalog.quotaTooltip
                        width: (list.width - 2 * page.margin - (catalog.columns - 1) * page.spacing) / catalog.columns
                        height: page.cardHeight
                    }
                }
            }
        }
    }
}
