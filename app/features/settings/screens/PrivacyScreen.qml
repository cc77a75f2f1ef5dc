pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Who sees last seen, photo, about and status; read receipts.
NoluPage {
    id: page
    objectName: "privacyScreen"
    property string name: "PrivacyScreen"
    readonly property alias controller: ctl

    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: NoluAppBar {
        title: "Privacy"
        showBack: true
        onBack: Router.popPage()
    }

    PrivacyController {
        id: ctl
        Component.onCompleted: load()
    }

    component SectionTitle: Label {
        required property string title
        text: title.toUpperCase()
        color: NoluTheme.tPrimary
        font.pixelSize: NoluTheme.textCaption
        font.weight: Font.Bold
        font.letterSpacing: 1.2
        leftPadding: NoluTheme.spaceLg
        topPadding: NoluTheme.spaceLg
        bottomPadding: NoluTheme.spaceSm
    }

    component PrivacyTile: ItemDelegate {
        id: tile
        leftPadding: NoluTheme.spaceLg
        rightPadding: NoluTheme.spaceLg
        background: Rectangle {
            color: tile.hovered ? NoluTheme.tSurface : NoluTheme.tBg
        }
        required property string label
        required property string key
        required property string value
        Layout.fillWidth: true
        objectName: "tile_" + key
        contentItem: RowLayout {
            spacing: NoluTheme.spaceMd
            Label {
                Layout.fillWidth: true
                text: tile.label
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
            }
            ComboBox {
                id: box
                objectName: "choice_" + tile.key
                model: ctl.choices
                textRole: "label"
                valueRole: "value"
                // An unknown service value selects nothing.
                currentIndex: ctl.choices.findIndex(c => c.value === tile.value) // qmllint disable type
                displayText: currentIndex < 0 ? "" : currentText
                onActivated: index => ctl.choose(tile.key, valueAt(index))
                implicitWidth: 160
                contentItem: Label {
                    leftPadding: NoluTheme.spaceMd
                    verticalAlignment: Text.AlignVCenter
                    text: box.displayText
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textBody
                }
                indicator: NoluIcon {
                    x: box.width - width - NoluTheme.spaceSm
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow_drop_down"
                    color: NoluTheme.tTextSec
                }
                background: Rectangle {
                    implicitHeight: 36
                    radius: NoluTheme.radiusSm
                    color: NoluTheme.tSurface
                    border.color: box.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
                }
                delegate: ItemDelegate {
                    id: option
                    required property var modelData
                    required property int index
                    width: box.width
                    highlighted: box.highlightedIndex === index
                    contentItem: Label {
                        text: option.modelData.label
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBody
                    }
                    background: Rectangle {
                        color: option.highlighted ? NoluTheme.primaryContainer : NoluTheme.tCard
                    }
                }
                popup.background: Rectangle {
                    color: NoluTheme.tCard
                    border.color: NoluTheme.tDivider
                    radius: NoluTheme.radiusSm
                }
            }
        }
    }

    BusyIndicator {
        objectName: "privacySpinner"
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
    }

    Flickable {
        anchors.fill: parent
        visible: !ctl.loading
        contentHeight: column.implicitHeight
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
            SectionTitle {
                title: "Who can see my..."
            }
            PrivacyTile {
                label: "Last Seen"
                key: "last_seen"
                value: ctl.lastSeen
            }
            PrivacyTile {
                label: "Profile Photo"
                key: "profile_photo"
                value: ctl.profilePhoto
            }
            PrivacyTile {
                label: "About"
                key: "about"
                value: ctl.about
            }
            PrivacyTile {
                label: "Status"
                key: "status"
                value: ctl.status
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceSm
                height: 1
                color: NoluTheme.tDivider
            }
            SectionTitle {
                title: "Messaging"
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: NoluTheme.spaceLg
                Layout.rightMargin: NoluTheme.spaceLg
                spacing: NoluTheme.spaceMd
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: "Read Receipts"
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBodyLarge
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "If turned off, you will not send or receive read receipts."
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textCaption
                        wrapMode: Text.WordWrap
                    }
                }
                NoluSwitch {
                    objectName: "readReceipts"
                    checked: ctl.readReceipts
                    // The controller decides (a refused change comes back): keep following it.
                    onToggled: {
                        ctl.setReadReceipts(checked);
                        checked = Qt.binding(() => ctl.readReceipts);
                    }
                }
            }
        }
    }
}
