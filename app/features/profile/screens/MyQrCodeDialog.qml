import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The signed-in user's contact QR code: the chat link as a code, with copy
// and share. The code's panel stays white in both themes.
Popup {
    id: dialog
    objectName: "myQrCodeDialog"
    // The user map of AuthNotifier.user ("id", "display_name", "username", "profile_photo").
    property var user: ({})
    readonly property string link: user && user.id ? MyQrCode.link(user.id) : ""

    // Does nothing without a signed-in user.
    function showFor(u) {
        if (!u || !u.id)
            return;
        user = u;
        open();
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(380, parent ? parent.width - NoluTheme.spaceXxl : 380)
    padding: NoluTheme.spaceXl
    background: Rectangle {
        radius: NoluTheme.radiusXl
        color: NoluTheme.tSurface
    }
    Overlay.modal: Rectangle {
        color: NoluTheme.scrim
    }

    contentItem: ColumnLayout {
        spacing: NoluTheme.spaceLg
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "My Contact QR"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            NoluIconButton {
                objectName: "qrClose"
                iconName: "close"
                iconColor: NoluTheme.tTextSec
                onClicked: dialog.close()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: NoluTheme.spaceMd
            NoluAvatar {
                image: dialog.user.profile_photo || ""
                name: dialog.user.display_name || ""
                radius: 24
                tapToView: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "qrName"
                    Layout.fillWidth: true
                    text: dialog.user.display_name || ""
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textBodyLarge
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "qrUsername"
                    text: "@" + (dialog.user.username || "")
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
            }
        }
        // Fixed white: a code must stay dark on white to scan.
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 220 + 2 * NoluTheme.spaceLg
            implicitHeight: implicitWidth
            radius: NoluTheme.radiusLg
            color: "white"
            border.width: 1
            border.color: NoluTheme.tDivider
            Image {
                objectName: "qrImage"
                anchors.centerIn: parent
                width: 220
                height: 220
                sourceSize: Images.pixelSize(220, 220)
                source: dialog.link.length > 0 ? QrCode.source(dialog.link) : ""
                smooth: false
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            text: "Anyone can scan this QR code with NOLU Messenger or any camera to start chatting with you."
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textCaption + 1
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: NoluTheme.spaceMd
            NoluTextButton {
                objectName: "copyLink"
                Layout.fillWidth: true
                text: "Copy Link"
                iconName: "content_copy"
                onClicked: MyQrCode.copyLink(dialog.link)
            }
            NoluFilledButton {
                objectName: "shareLink"
                Layout.fillWidth: true
                text: "Share"
                iconName: "share"
                onClicked: MyQrCode.share(dialog.user.display_name || "", dialog.link)
            }
        }
    }
}
