import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin

// "用量": the account's usage against its quota, then one row per node with
// its provider plan and the measured month of its server. The rows are a
// list view, so a large catalog costs only the rows in sight.
Page {
    id: page

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.foreground: Theme.onSurface
    Material.accent: Theme.primary
    background: Rectangle {
        color: Theme.surface
    }

    UsagePageModel {
        id: usage
        state: VpnState
    }

    // Used against total; the model gives the share, already within 0…1.
    component UsageBar: Rectangle {
        property real fraction

        Layout.fillWidth: true
        implicitHeight: 6
        radius: 3
        color: Theme.outlineVariant

        Rectangle {
            width: parent.width * parent.fraction
            height: parent.height
            radius: parent.radius
            color: Theme.primary
        }
    }

    // The page's blocks hold text, not tiles, so they bring their padding.
    component Card: SectionCard {
        horizontalPadding: 16
        verticalPadding: 16
        spacing: 8
    }

    ListView {
        id: list
        objectName: "usageList"
        anchors.fill: parent
        // Rows scrolled past the page's top would be drawn over the band
        // above it: the top bar, or the wide layout's header.
        clip: true
        model: usage
        spacing: 8
        bottomMargin: 24
        ScrollBar.vertical: ScrollBar {
        }

        readonly property real columnWidth: Math.min(width - 48, 760)
        readonly property real columnX: (width - columnWidth) / 2

        header: Item {
            width: list.width
            implicitHeight: headerColumn.implicitHeight + 8

            ColumnLayout {
                id: headerColumn
                x: list.columnX
                width: list.columnWidth
                spacing: 12

                SectionHeading {
                    text: usage.accountHeading
                    Layout.topMargin: 24
                }
                Card {
                    Layout.fillWidth: true
                    Label {
                        objectName: "accountText"
                        text: usage.accountText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    UsageBar {
                        visible: usage.accountBar >= 0
                        fraction: Math.max(usage.accountBar, 0)
                    }
                }
                SectionHeading {
                    text: usage.nodeHeading
                    Layout.topMargin: 12
                }
                Label {
                    text: usage.nodeCaption
                    color: Theme.mutedText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "summary"
                    text: usage.summary
                    visible: text.length > 0
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "emptyText"
                    text: usage.emptyText
                    visible: text.length > 0
                    color: Theme.mutedText
                    Layout.fillWidth: true
                }
            }
        }

        delegate: Item {
            id: row

            required property string name
            required property string plan
            required property real bar
            required property string barLabel
            required property string previousReading
            required property string measuredMonth
            required property string measuredTooltip

            width: list.width
            implicitHeight: rowCard.implicitHeight

            Card {
                id: rowCard
                x: list.columnX
                width: list.columnWidth
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Label {
                        text: row.name
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        text: row.plan
                        horizontalAlignment: Text.AlignRight
                    }
                }
                UsageBar {
                    visible: row.bar >= 0
                    fraction: Math.max(row.bar, 0)
                    Accessible.name: row.barLabel
                    Accessible.role: Accessible.ProgressBar
                }
                CaptionLabel {
                    text: row.previousReading
                    visible: text.length > 0
                    Layout.fillWidth: true
                }
                CaptionLabel {
                    text: row.measuredMonth
                    visible: text.length > 0
                    Layout.fillWidth: true

                    HoverHandler {
                        id: monthHover
                    }
                    ToolTip.visible: monthHover.hovered && row.measuredTooltip.length > 0
                    ToolTip.text: row.measuredTooltip
                }
            }
        }
    }
}
