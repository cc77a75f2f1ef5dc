import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The photo sheet of a profile step: "Take Photo" (only where a camera
// exists), "Choose from Gallery" and, with a photo chosen, "Remove Photo".
// Every item closes the sheet first.
Drawer {
    id: sheet
    property bool hasPhoto: false
    property bool cameraAvailable: ImagePickerService.cameraAvailable
    property string title: "Profile Photo"
    property string galleryText: "Choose from Gallery"
    signal takePhoto
    signal chooseFromGallery
    signal removePhoto

    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    parent: Overlay.overlay
    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    component SheetItem: ItemDelegate {
        id: item
        property string iconName
        property color tint: NoluTheme.tText
        Layout.fillWidth: true
        leftPadding: NoluTheme.spaceLg
        contentItem: Row {
            spacing: NoluTheme.spaceLg
            NoluIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: item.iconName
                color: item.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                color: item.tint
                font.pixelSize: NoluTheme.textBodyLarge
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            implicitWidth: 40
            implicitHeight: 4
            radius: 2
            color: NoluTheme.tDivider
        }
        Text {
            Layout.margins: NoluTheme.spaceLg
            text: sheet.title
            color: NoluTheme.tText
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        SheetItem {
            objectName: "takePhotoItem"
            visible: sheet.cameraAvailable
            iconName: "photo_camera"
            text: "Take Photo"
            onClicked: {
                sheet.close();
                sheet.takePhoto();
            }
        }
        SheetItem {
            objectName: "galleryItem"
            iconName: "photo_library"
            text: sheet.galleryText
            onClicked: {
                sheet.close();
                sheet.chooseFromGallery();
            }
        }
        SheetItem {
            objectName: "removePhotoItem"
            visible: sheet.hasPhoto
            iconName: "delete"
            tint: NoluTheme.tError
            text: "Remove Photo"
            onClicked: {
                sheet.close();
                sheet.removePhoto();
            }
        }
        Item {
            implicitHeight: NoluTheme.spaceLg
        }
    }
}
