import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The attachment flow of one open chat: the sheet of options, the limit
// dialog, the confirmation with its caption and the upload dialog.
//   AttachmentSheet { id: attachments; session: chatSession }
//   composer.onAttachRequested: attachments.open()
Item {
    id: root
    property ChatSession session
    readonly property alias controller: attach
    readonly property alias uploadDialog: upload

    function open() {
        sheet.open();
    }

    AttachmentController {
        id: attach
        onLimitExceeded: function (message) {
            limit.message = message;
            limit.open();
        }
        onConfirmationRequested: {
            caption.text = "";
            confirm.open();
        }
        onUploadRequested: function (filePath, mediaType, captionText) {
            upload.begin(filePath, mediaType, captionText);
        }
    }

    Drawer {
        id: sheet
        objectName: "attachmentSheet"
        edge: Qt.BottomEdge
        parent: Overlay.overlay
        width: parent ? parent.width : 400
        background: Rectangle {
            color: NoluTheme.tCard
            radius: 20
            // Only the top corners are rounded.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 20
                color: parent.color
            }
        }

        RowLayout {
            width: parent.width
            anchors.top: parent.top
            anchors.topMargin: NoluTheme.spaceXl
            spacing: 0
            Item {
                Layout.fillWidth: true
            }
            AttachOption {
                objectName: "attachGallery"
                label: "Gallery"
                icon: "photo_library"
                tint: NoluTheme.attachGallery
                onTapped: {
                    sheet.close();
                    attach.pickGallery();
                }
            }
            Item {
                Layout.fillWidth: true
            }
            AttachOption {
                objectName: "attachCamera"
                // Always offered: without a camera application it picks a picture.
                label: "Camera"
                icon: "camera_alt"
                tint: NoluTheme.attachCamera
                onTapped: {
                    sheet.close();
                    attach.pickCamera();
                }
            }
            Item {
                Layout.fillWidth: true
            }
            AttachOption {
                objectName: "attachVideo"
                label: "Video"
                icon: "videocam"
                tint: NoluTheme.attachVideo
                onTapped: {
                    sheet.close();
                    attach.pickVideo();
                }
            }
            Item {
                Layout.fillWidth: true
            }
            AttachOption {
                objectName: "attachDocument"
                label: "Document"
                icon: "insert_drive_file"
                tint: NoluTheme.attachDocument
                onTapped: {
                    sheet.close();
                    attach.pickDocument();
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
        implicitHeight: 56 + NoluTheme.textCaption + 2 * NoluTheme.spaceXl + NoluTheme.spaceXxl
    }

    Dialog {
        id: limit
        objectName: "fileLimitDialog"
        property string message
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(parent ? parent.width - 2 * NoluTheme.spaceXl : 360, 400)
        padding: NoluTheme.spaceXl
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        header: RowLayout {
            spacing: NoluTheme.spaceSm
            NoluIcon {
                Layout.leftMargin: NoluTheme.spaceXl
                Layout.topMargin: NoluTheme.spaceXl
                name: "warning"
                color: NoluTheme.tError
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceXl
                text: "File Exceeds Limit"
                color: NoluTheme.tText
                font.family: NoluTheme.fontFamily
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.DemiBold
            }
        }
        contentItem: Text {
            objectName: "fileLimitText"
            text: limit.message
            color: NoluTheme.tTextSec
            font.family: NoluTheme.fontFamily
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
        footer: RowLayout {
            Item {
                Layout.fillWidth: true
            }
            NoluTextButton {
                objectName: "fileLimitOk"
                Layout.rightMargin: NoluTheme.spaceLg
                Layout.bottomMargin: NoluTheme.spaceLg
                text: "OK"
                onClicked: limit.close()
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "attachConfirmDialog"
        property bool accepted_: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: 320 + leftPadding + rightPadding
        padding: NoluTheme.spaceXl
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        onAboutToShow: accepted_ = false
        onOpened: caption.forceActiveFocus()
        // Cancel, Escape and a tap outside all end here without sending.
        onClosed: if (!accepted_)
            attach.dismissConfirmation()

        header: RowLayout {
            spacing: NoluTheme.spaceSm
            NoluIcon {
                Layout.leftMargin: NoluTheme.spaceXl
                Layout.topMargin: NoluTheme.spaceXl
                name: attach.confirmIcon
                color: NoluTheme.tPrimary
            }
            Text {
                objectName: "attachConfirmTitle"
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceXl
                text: attach.confirmTitle
                color: NoluTheme.tText
                font.family: NoluTheme.fontFamily
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.DemiBold
            }
        }

        contentItem: ColumnLayout {
            spacing: NoluTheme.spaceLg
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 180
                visible: attach.pendingIsPicture
                radius: NoluTheme.radiusMd
                color: NoluTheme.tSurface
                clip: true
                Image {
                    anchors.fill: parent
                    source: attach.pendingIsPicture ? attach.pendingUrl : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: 640
                }
            }
            Rectangle {
                objectName: "attachFileCard"
                Layout.fillWidth: true
                visible: !attach.pendingIsPicture
                implicitHeight: card.implicitHeight + 2 * NoluTheme.spaceMd
                radius: NoluTheme.radiusMd
                color: NoluTheme.tSurface
                RowLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceMd
                    spacing: NoluTheme.spaceMd
                    Rectangle {
                        implicitWidth: 48
                        implicitHeight: 48
                        radius: NoluTheme.radiusSm
                        color: NoluTheme.primaryContainer
                        Text {
                            objectName: "attachBadge"
                            anchors.centerIn: parent
                            width: parent.width - NoluTheme.spaceXs
                            text: attach.pendingBadge
                            color: NoluTheme.onPrimaryContainer
                            font.family: NoluTheme.fontFamily
                            font.pixelSize: NoluTheme.textCaption
                            font.weight: Font.Bold
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: NoluTheme.spaceXs
                        Text {
                            objectName: "attachFileName"
                            Layout.fillWidth: true
                            text: attach.pendingFileName
                            color: NoluTheme.tText
                            font.family: NoluTheme.fontFamily
                            font.pixelSize: NoluTheme.textBody
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "attachFileSize"
                            visible: text.length > 0
                            text: attach.pendingSizeText
                            color: NoluTheme.tTextSec
                            font.family: NoluTheme.fontFamily
                            font.pixelSize: NoluTheme.textCaption
                        }
                    }
                }
            }
            TextField {
                id: caption
                objectName: "attachCaption"
                // The dialog's focus item: typing goes into the caption at once.
                focus: true
                Layout.fillWidth: true
                placeholderText: "Add a caption (optional)..."
                color: NoluTheme.tText
                placeholderTextColor: NoluTheme.tHint
                leftPadding: NoluTheme.spaceMd
                rightPadding: NoluTheme.spaceMd
                font.family: NoluTheme.fontFamily
                font.pixelSize: NoluTheme.textBody
                onAccepted: sendButton.clicked()
                background: Rectangle {
                    radius: NoluTheme.radiusSm
                    color: "transparent"
                    border.width: caption.activeFocus ? 2 : 1
                    border.color: caption.activeFocus ? NoluTheme.tPrimary : NoluTheme.tHint
                }
            }
        }

        footer: RowLayout {
            spacing: NoluTheme.spaceSm
            Item {
                Layout.fillWidth: true
            }
            NoluTextButton {
                objectName: "attachConfirmCancel"
                Layout.bottomMargin: NoluTheme.spaceLg
                text: "Cancel"
                onClicked: confirm.close()
            }
            NoluFilledButton {
                id: sendButton
                objectName: "attachConfirmSend"
                Layout.bottomMargin: NoluTheme.spaceLg
                Layout.rightMargin: NoluTheme.spaceLg
                text: "Send"
                onClicked: {
                    confirm.accepted_ = true;
                    const text = caption.text;
                    confirm.close();
                    attach.acceptConfirmation(text);
                }
            }
        }
    }

    UploadProgressDialog {
        id: upload
        session: root.session
    }
}
