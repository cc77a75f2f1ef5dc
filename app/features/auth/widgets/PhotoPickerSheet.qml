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
    signal takePhoto()
    signal chooseFromGallery()
    signal removePhoto()

    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    parent: Overlay.overlay
    background: Rectangle { color: NoluTheme.tCard; radius: 20 }

    ColumnLayout {
        width: parent.width
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            implicitWidth: 40; implicitHeight: 4; radius: 2
            color: NoluTheme.tDivider
        }
        Text {
            Layout.margins: 16
            text: "Profile Photo"
            color: NoluTheme.tText
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        ItemDelegate {
            objectName: "takePhotoItem"
            Layout.fillWidth: true
            visible: sheet.cameraAvailable
            text: "\uD83D\uDCF7  Take Photo"
            palette.text: NoluTheme.tText
            onClicked: { sheet.close(); sheet.takePhoto() }
        }
        ItemDelegate {
            objectName: "galleryItem"
            Layout.fillWidth: true
            text: "\uD83D\uDDBC  Choose from Gallery"
            palette.text: NoluTheme.tText
            onClicked: { sheet.close(); sheet.chooseFromGallery() }
        }
        ItemDelegate {
            objectName: "removePhotoItem"
            Layout.fillWidth: true
            visible: sheet.hasPhoto
            text: "\uD83D\uDDD1  Remove Photo"
            palette.text: NoluTheme.tError
            onClicked: { sheet.close(); sheet.removePhoto() }
        }
        Item { implicitHeight: 16 }
    }
}
