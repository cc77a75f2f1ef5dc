import QtQuick
import QtQuick.Controls
import Nolu.App

// A document: its name, a tap that downloads (once) and opens it, and the
// open-with and save-as buttons.
Item {
    id: root
    property string mediaId
    property color color: NoluTheme.tBubbleMineText
    property var fileName

    function tint(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }

    DocumentBubbleController {
        id: doc
        mediaId: root.mediaId
        fileName: root.fileName
    }
    readonly property alias controller: doc

    implicitWidth: 260
    implicitHeight: box.height

    Rectangle {
        id: box
        objectName: "documentBox"
        width: root.width
        height: Math.max(48, label.implicitHeight + (captionLine.visible ? captionLine.implicitHeight : 0) + (failureLine.visible ? failureLine.implicitHeight : 0) + NoluTheme.spaceMd * 2)
        radius: 10
        color: root.tint(NoluTheme.scrim, 0.12)

        TapHandler {
            onTapped: doc.openDocument(root)
        }

        Row {
            x: NoluTheme.spaceMd
            width: parent.width - NoluTheme.spaceMd - NoluTheme.spaceXs
            anchors.verticalCenter: parent.verticalCenter
            spacing: NoluTheme.spaceSm

            Item {
                width: NoluTheme.iconMd
                height: NoluTheme.iconMd
                anchors.verticalCenter: parent.verticalCenter
                NoluSpinner {
                    objectName: "documentBusy"
                    anchors.fill: parent
                    visible: doc.downloading
                    running: visible
                    address: doc.address
                }
                NoluIcon {
                    anchors.centerIn: parent
                    visible: !doc.downloading
                    name: "insert_drive_file"
                    color: root.color
                }
            }
            Column {
                width: parent.width - NoluTheme.iconMd - openButton.width - saveButton.width - NoluTheme.spaceSm * 3
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: label
                    objectName: "documentLabel"
                    width: parent.width
                    text: doc.label
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: root.color
                    font.pixelSize: NoluTheme.textBody
                    font.weight: Font.DemiBold
                    font.family: NoluTheme.fontFamily
                }
                // The caption it was sent with, under the file's own name.
                Text {
                    id: captionLine
                    objectName: "documentCaption"
                    width: parent.width
                    visible: doc.caption.length > 0
                    text: doc.caption
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: root.tint(root.color, 0.8)
                    font.pixelSize: NoluTheme.textBody
                    font.family: NoluTheme.fontFamily
                }
                // A tap on the box is the Retry.
                Text {
                    id: failureLine
                    objectName: "documentFailure"
                    width: parent.width
                    visible: doc.failure.length > 0 && !doc.downloading
                    text: "Couldn't load document · Retry"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: root.tint(root.color, 0.7)
                    font.pixelSize: NoluTheme.textCaption
                    font.family: NoluTheme.fontFamily
                }
            }
            ToolButton {
                id: openButton
                objectName: "openWithButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                // Its tip goes with the press: the file dialog or the opened
                // file comes up over it and no leave event follows.
                property bool used: false
                onHoveredChanged: if (!hovered)
                    used = false
                ToolTip.visible: hovered && !used
                ToolTip.text: "Open with..."
                contentItem: NoluIcon {
                    name: "open_in_new"
                    size: NoluTheme.iconSm
                    color: root.color
                }
                onClicked: {
                    used = true;
                    doc.openWith(root);
                }
            }
            ToolButton {
                id: saveButton
                objectName: "saveAsButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                property bool used: false
                onHoveredChanged: if (!hovered)
                    used = false
                ToolTip.visible: hovered && !used
                ToolTip.text: "Save As..."
                contentItem: NoluIcon {
                    name: "download"
                    size: NoluTheme.iconSm
                    color: root.color
                }
                onClicked: {
                    used = true;
                    doc.saveAs(root);
                }
            }
        }
    }
}
