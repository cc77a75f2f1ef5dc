import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The upload of one file with its progress ring; after a failure "Upload
// Failed", the failure's text and "Retry". A tap outside never closes it.
//   uploadDialog.begin(path, "image", caption)
Dialog {
    id: dialog
    objectName: "uploadProgressDialog"

    property alias session: upload.session
    readonly property alias controller: upload
    // The service took the media message.
    signal sent

    function begin(filePath, mediaType, caption) {
        upload.filePath = filePath;
        upload.mediaType = mediaType;
        upload.caption = caption || "";
        open();
        upload.start();
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    width: 280 + leftPadding + rightPadding
    padding: NoluTheme.spaceXl
    topPadding: NoluTheme.spaceLg

    UploadController {
        id: upload
        onDone: dialog.close()
        onSent: dialog.sent()
    }

    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    header: RowLayout {
        spacing: NoluTheme.spaceSm
        NoluIcon {
            Layout.leftMargin: NoluTheme.spaceXl
            Layout.topMargin: NoluTheme.spaceXl
            name: upload.failed ? "error" : "cloud_upload"
            color: upload.failed ? NoluTheme.tError : NoluTheme.tPrimary
        }
        Text {
            objectName: "uploadTitle"
            Layout.fillWidth: true
            Layout.topMargin: NoluTheme.spaceXl
            Layout.rightMargin: NoluTheme.spaceXl
            text: upload.title
            color: NoluTheme.tText
            font.family: NoluTheme.fontFamily
            font.pixelSize: NoluTheme.textTitle
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
    }

    contentItem: ColumnLayout {
        spacing: NoluTheme.spaceLg
        Text {
            objectName: "uploadFileName"
            Layout.fillWidth: true
            text: upload.fileName
            color: NoluTheme.tTextSec
            font.family: NoluTheme.fontFamily
            font.pixelSize: NoluTheme.textBody
            elide: Text.ElideMiddle
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
        }
        Item {
            Layout.alignment: Qt.AlignHCenter
            visible: !upload.failed
            implicitWidth: 76
            implicitHeight: 76
            BusyIndicator {
                anchors.fill: parent
                running: upload.progress <= 0 && dialog.opened
                visible: running
            }
            Canvas {
                id: ring
                anchors.fill: parent
                visible: upload.progress > 0
                property real value: upload.progress
                property color track: NoluTheme.tDivider
                property color fill: NoluTheme.tPrimary
                onValueChanged: requestPaint()
                onTrackChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    const r = width / 2 - 4;
                    ctx.lineWidth = 6;
                    ctx.strokeStyle = track;
                    ctx.beginPath();
                    ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI);
                    ctx.stroke();
                    ctx.strokeStyle = fill;
                    ctx.beginPath();
                    ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value);
                    ctx.stroke();
                }
            }
            Text {
                objectName: "uploadPercent"
                anchors.centerIn: parent
                text: upload.percentText
                color: NoluTheme.tText
                font.family: NoluTheme.fontFamily
                font.pixelSize: NoluTheme.textBodyLarge
                font.weight: Font.Bold
            }
        }
        Text {
            objectName: "uploadBytes"
            Layout.fillWidth: true
            visible: !upload.failed
            text: upload.bytesText
            color: NoluTheme.tTextSec
            font.family: NoluTheme.fontFamily
            font.pixelSize: NoluTheme.textCaption
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "uploadError"
            Layout.fillWidth: true
            visible: upload.failed
            text: upload.error
            color: NoluTheme.tError
            font.family: NoluTheme.fontFamily
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }

    footer: RowLayout {
        spacing: NoluTheme.spaceSm
        Item {
            Layout.fillWidth: true
        }
        NoluTextButton {
            objectName: "uploadCancel"
            Layout.bottomMargin: NoluTheme.spaceLg
            text: "Cancel"
            onClicked: upload.cancel()
        }
        NoluFilledButton {
            objectName: "uploadRetry"
            Layout.bottomMargin: NoluTheme.spaceLg
            visible: upload.failed
            text: "Retry"
            leftPadding: NoluTheme.spaceLg
            contentItem: RowLayout {
                spacing: NoluTheme.spaceXs
                NoluIcon {
                    name: "refresh"
                    size: NoluTheme.iconSm
                    color: NoluTheme.onPrimary
                }
                Text {
                    text: "Retry"
                    color: NoluTheme.onPrimary
                    font.family: NoluTheme.fontFamily
                    font.pixelSize: NoluTheme.textBody
                    font.weight: Font.Bold
                }
            }
            onClicked: upload.start()
        }
        Item {
            implicitWidth: NoluTheme.spaceSm
        }
    }
}
