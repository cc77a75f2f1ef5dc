pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "Global Chat Wallpaper": the wallpaper of every chat without one of its
// own. openSheet() reads the stored value first; the sheet stays open while
// swatches are chosen and closes after a photo is stored.
Drawer {
    id: sheet
    readonly property alias controller: ctl

    function openSheet() {
        ctl.open().then(function (ready) {
                if (ready)
                    sheet.open();
            });
    }

    objectName: "globalWallpaperSheet"
    parent: Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    GlobalWallpaperController {
        id: ctl
        dark: NoluTheme.isDark
    }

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
                text: "Global Chat Wallpaper"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            NoluIconButton {
                objectName: "globalWallpaperClose"
                iconName: "close"
                iconColor: NoluTheme.tTextSec
                onClicked: sheet.close()
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceLg
            text: "Choose a default wallpaper applied across all your chats."
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
        Flow {
            objectName: "globalWallpaperSwatches"
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceLg
            spacing: 10
            Repeater {
                model: ctl.swatches
                delegate: WallpaperSwatch {
                    required property var modelData
                    label: modelData.label
                    value: modelData.value
                    swatchColor: modelData.color
                    current: modelData.value === ctl.current
                    onChosen: value => ctl.choose(value)
                }
            }
        }
        NoluOutlinedButton {
            id: photosButton
            objectName: "chooseFromPhotos"
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceLg
            Layout.bottomMargin: NoluTheme.spaceLg
            text: "Choose from Photos"
            contentItem: Row {
                spacing: NoluTheme.spaceSm
                Item {
                    width: Math.max(0, (photosButton.availableWidth - photosIcon.width - photosLabel.implicitWidth - 2 * NoluTheme.spaceSm) / 2)
                    height: 1
                }
                NoluIcon {
                    id: photosIcon
                    anchors.verticalCenter: parent.verticalCenter
                    name: "photo_library"
                    size: NoluTheme.iconSm
                    color: NoluTheme.tPrimary
                }
                Text {
                    id: photosLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Choose from Photos"
                    color: NoluTheme.tPrimary
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
            }
            onClicked: ctl.chooseFromPhotos().then(function (stored) {
                    if (!stored)
                        return;
                    sheet.close();
                    SnackBarHost.showSnackBar({
                            "message": "Custom wallpaper saved!",
                            "durationMs": 4000
                        });
                })
        }
    }
}
