pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The emoji panel under the composer: the category bar (recents first), the
// grid of 8 per row, and the search bar with its backspace button.
Rectangle {
    id: panel
    objectName: "emojiPanel"
    property alias controller: emojiData
    signal emojiPicked(string emoji)
    signal backspace

    implicitHeight: 280
    color: NoluTheme.tSurface

    EmojiPanelController {
        id: emojiData
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Category bar.
        Row {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Repeater {
                model: emojiData.categories
                delegate: Item {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "emojiTab" + index
                    width: panel.width / Math.max(1, emojiData.categories.length)
                    height: 40
                    readonly property bool current: emojiData.currentIndex === index && emojiData.query.length === 0
                    NoluIcon {
                        anchors.centerIn: parent
                        name: tab.modelData.icon
                        size: NoluTheme.iconSm + 2
                        color: tab.current ? NoluTheme.tPrimary : NoluTheme.tHint
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        visible: tab.current
                        color: NoluTheme.tPrimary
                    }
                    TapHandler {
                        onTapped: {
                            search.text = "";
                            emojiData.currentIndex = tab.index;
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            GridView {
                id: grid
                objectName: "emojiGrid"
                anchors.fill: parent
                anchors.leftMargin: NoluTheme.spaceXs
                anchors.rightMargin: NoluTheme.spaceXs
                clip: true
                cellWidth: Math.floor(width / 8)
                cellHeight: 44
                model: emojiData.emoji
                boundsBehavior: Flickable.StopAtBounds
                delegate: Item {
                    id: cell
                    required property string modelData
                    width: grid.cellWidth
                    height: grid.cellHeight
                    Text {
                        anchors.centerIn: parent
                        text: cell.modelData
                        font.pixelSize: 28
                    }
                    TapHandler {
                        onTapped: {
                            emojiData.picked(cell.modelData);
                            panel.emojiPicked(cell.modelData);
                        }
                    }
                }
            }
            Text {
                objectName: "noRecents"
                anchors.centerIn: parent
                visible: grid.count === 0
                text: emojiData.query.length > 0 ? "" : "No Recents"
                color: NoluTheme.tHint
                font.pixelSize: NoluTheme.textBody
            }
        }

        // Search bar.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.leftMargin: NoluTheme.spaceSm
            Layout.rightMargin: NoluTheme.spaceSm
            spacing: NoluTheme.spaceSm
            NoluIcon {
                name: "search"
                color: NoluTheme.tHint
                size: NoluTheme.iconSm
            }
            TextField {
                id: search
                objectName: "emojiSearch"
                Layout.fillWidth: true
                placeholderText: "Search"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                background: null
                onTextChanged: emojiData.query = text
            }
            Item {
                objectName: "emojiBackspace"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                NoluIcon {
                    anchors.centerIn: parent
                    name: "backspace"
                    color: NoluTheme.tPrimary
                }
                TapHandler {
                    onTapped: panel.backspace()
                }
            }
        }
    }
}
