pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Edits the quick reaction slots on a working copy: tap a slot, then an emoji
// to put into it. Only "Save Changes" keeps the result.
Drawer {
    id: sheet
    objectName: "quickReactionsEditor"
    property QuickReactions target

    function openFor(reactions) {
        target = reactions;
        editor.begin(reactions.emojis);
        open();
    }

    edge: Qt.BottomEdge
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: Math.min(content.implicitHeight + 40, parent ? parent.height * 0.9 : 600)
    background: Rectangle {
        color: NoluTheme.tCard
        radius: 20
    }

    QuickReactionsEditor {
        id: editor
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: NoluTheme.spaceMd

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "Customize Quick Reactions"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
            }
            ToolButton {
                objectName: "editorClose"
                contentItem: NoluIcon {
                    name: "close"
                    color: NoluTheme.tTextSec
                }
                onClicked: sheet.close()
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Tap a slot below, then choose an emoji to replace it."
            color: NoluTheme.tHint
            font.pixelSize: 13
            font.family: NoluTheme.fontFamily
            wrapMode: Text.Wrap
        }
        RowLayout {
            objectName: "editorSlots"
            Layout.fillWidth: true
            Repeater {
                model: editor.emojis
                delegate: Item {
                    id: slotItem
                    required property string modelData
                    required property int index
                    readonly property bool selected: index === editor.selectedIndex
                    objectName: "editorSlot_" + index
                    Layout.fillWidth: true
                    implicitHeight: 48
                    Rectangle {
                        anchors.centerIn: parent
                        width: 48
                        height: 48
                        radius: 24
                        color: slotItem.selected ? Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.2) : Qt.rgba(NoluTheme.tDivider.r, NoluTheme.tDivider.g, NoluTheme.tDivider.b, 0.1)
                        border.width: slotItem.selected ? 2.5 : 0
                        border.color: NoluTheme.tPrimary
                        Behavior on color  {
                            ColorAnimation {
                                duration: 200
                            }
                        }
                        Behavior on border.width  {
                            NumberAnimation {
                                duration: 200
                            }
                        }
                        Text {
                            anchors.centerIn: parent
                            text: slotItem.modelData
                            font.pixelSize: 28
                            textFormat: Text.PlainText
                        }
                    }
                    TapHandler {
                        onTapped: editor.selectSlot(slotItem.index)
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: NoluTheme.tDivider
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "editorSelection"
                Layout.fillWidth: true
                text: editor.selectionLabel
                color: NoluTheme.tText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.family: NoluTheme.fontFamily
            }
            NoluTextButton {
                objectName: "editorReset"
                text: "Reset Defaults"
                onClicked: editor.resetDefaults()
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 10 // between lines; each emoji adds 2 more beside it
            Repeater {
                model: editor.choices
                delegate: Item {
                    id: choice
                    required property string modelData
                    required property int index
                    objectName: "editorChoice_" + index
                    implicitWidth: glyph.implicitWidth + 2
                    implicitHeight: glyph.implicitHeight
                    width: implicitWidth
                    height: implicitHeight
                    Text {
                        id: glyph
                        anchors.centerIn: parent
                        text: choice.modelData
                        font.pixelSize: 28
                        textFormat: Text.PlainText
                    }
                    TapHandler {
                        onTapped: editor.pick(choice.modelData)
                    }
                }
            }
        }
        Button {
            id: save
            objectName: "editorSave"
            Layout.fillWidth: true
            implicitHeight: 48
            text: "Save Changes"
            contentItem: Text {
                text: save.text
                color: NoluTheme.onPrimary
                font.pixelSize: NoluTheme.textBodyLarge
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: NoluTheme.radiusMd
                color: NoluTheme.tPrimary
                opacity: save.down ? 0.85 : 1
            }
            onClicked: {
                editor.saveTo(sheet.target);
                sheet.close();
            }
        }
    }
}
