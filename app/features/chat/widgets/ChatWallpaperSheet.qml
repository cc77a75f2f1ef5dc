pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "Chat Wallpaper": presets in one scrolling row, a custom photo, and
// "Apply wallpaper for all chats" (off each time the sheet opens).
Drawer {
    id: sheet
    required property var controller

    objectName: "chatWallpaperSheet"
    parent: Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }
    onAboutToShow: applyToAll.checked = false

    ColumnLayout {
        width: parent.width
        spacing: NoluTheme.spaceMd

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceSm
            Layout.topMargin: NoluTheme.spaceMd
            spacing: NoluTheme.spaceMd
            NoluIcon {
                name: "wallpaper"
                color: NoluTheme.tPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Chat Wallpaper"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            NoluIconButton {
                objectName: "chatWallpaperClose"
                iconName: "close"
                iconColor: NoluTheme.tTextSec
                onClicked: sheet.close()
            }
        }

        Text {
            Layout.leftMargin: NoluTheme.spaceLg
            text: "Color & Gradient Presets"
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
            font.weight: Font.DemiBold
        }

        ListView {
            objectName: "chatWallpaperSwatches"
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            implicitHeight: 84
            orientation: ListView.Horizontal
            spacing: NoluTheme.spaceMd
            clip: true
            model: sheet.controller.swatches
            delegate: WallpaperSwatch {
                required property var modelData
                label: modelData.label
                value: modelData.value
                swatchColor: modelData.color
                borderWidth: 3
                current: modelData.value === sheet.controller.value
                onChosen: value => {
                    sheet.controller.setWallpaper(value, applyToAll.checked);
                    sheet.close();
                }
            }
        }

        ItemDelegate {
            objectName: "chooseCustomPhoto"
            Layout.fillWidth: true
            leftPadding: NoluTheme.spaceLg
            contentItem: RowLayout {
                spacing: NoluTheme.spaceLg
                NoluIcon {
                    name: "photo_library"
                    color: NoluTheme.tPrimary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: "Choose Custom Photo"
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBodyLarge
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Select an image from gallery or file storage"
                        color: NoluTheme.tHint
                        font.pixelSize: NoluTheme.textCaption
                        wrapMode: Text.Wrap
                    }
                }
            }
            onClicked: {
                const all = applyToAll.checked;
                sheet.close();
                sheet.controller.chooseCustomPhoto(all);
            }
        }

        RowLayout {
            Layout.leftMargin: NoluTheme.spaceSm
            Layout.bottomMargin: NoluTheme.spaceLg
            spacing: 0
            CheckBox {
                id: applyToAll
                objectName: "applyToAllChats"
            }
            Text {
                text: "Apply wallpaper for all chats"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBody
                MouseArea {
                    anchors.fill: parent
                    onClicked: applyToAll.toggle()
                }
            }
        }
    }
}
