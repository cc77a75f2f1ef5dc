import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The chat screen's calls: the controller, the group-call sheet and, in a
// group chat, the banner of its running group call.
Item {
    id: section
    property string conversationId
    property string name
    property var avatar: null
    property string otherUserId
    property bool isGroup: false
    property QtObject session: null
    readonly property alias controller: calls

    implicitHeight: banner.visible ? banner.implicitHeight + 2 * NoluTheme.spaceSm : 0

    ChatCallController {
        id: calls
        conversationId: section.conversationId
        name: section.name
        avatar: section.avatar
        otherUserId: section.otherUserId
        isGroup: section.isGroup
        session: section.session
        onOpenRequested: (location, extras) => Router.pushPage(location, extras)
        onGroupSheetRequested: video => {
            sheet.video = video;
            sheet.open();
        }
        onSnackRequested: text => SnackBarHost.showSnackBar({
                    "message": text,
                    "durationMs": 4000
                })
    }
    Component.onCompleted: calls.start()
    Component.onDestruction: calls.stop()

    GroupCallSheet {
        id: sheet
        groupName: section.name
        onStartRequested: video => {
            sheet.close();
            calls.startGroupCall(video);
        }
    }

    Rectangle {
        id: banner
        objectName: "groupCallBanner"
        visible: calls.bannerShown
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            margins: NoluTheme.spaceSm
        }
        implicitHeight: bannerRow.implicitHeight + 2 * NoluTheme.spaceSm
        radius: NoluTheme.radiusMd
        color: Qt.alpha(NoluTheme.success, 0.12)
        border.color: NoluTheme.success
        // A tap anywhere on the banner does what its button does.
        TapHandler {
            onTapped: calls.joinActiveCall()
        }
        RowLayout {
            id: bannerRow
            anchors.fill: parent
            anchors.margins: NoluTheme.spaceSm
            spacing: NoluTheme.spaceSm
            Rectangle {
                width: 8
                height: 8
                radius: 4
                color: NoluTheme.success
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: "bannerTitle"
                    // Can grow: the row would otherwise spread its items apart.
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: calls.bannerTitle
                    color: NoluTheme.tText
                    font.pixelSize: 13
                    font.bold: true
                    font.family: NoluTheme.fontFamily
                }
                Text {
                    objectName: "bannerSubtitle"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: calls.bannerSubtitle
                    color: NoluTheme.tTextSec
                    font.pixelSize: 11
                    font.family: NoluTheme.fontFamily
                }
            }
            Button {
                objectName: "joinGroupCallButton"
                visible: !calls.inActiveCall
                background: Rectangle {
                    radius: NoluTheme.radiusSm
                    color: NoluTheme.success
                }
                contentItem: Text {
                    text: "Join"
                    color: NoluTheme.onPrimary
                    font.bold: true
                    font.family: NoluTheme.fontFamily
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: calls.joinActiveCall()
            }
            // Already in this call (minimised): back to its screen.
            Button {
                objectName: "returnToCallButton"
                visible: calls.inActiveCall
                background: Rectangle {
                    radius: NoluTheme.radiusSm
                    color: NoluTheme.success
                }
                contentItem: Text {
                    text: "Return to call"
                    color: NoluTheme.onPrimary
                    font.bold: true
                    font.family: NoluTheme.fontFamily
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: calls.joinActiveCall()
            }
        }
    }
}
