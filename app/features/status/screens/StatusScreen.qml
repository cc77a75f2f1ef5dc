// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Nolu.App

// The status tab: the own row, the others' groups under "RECENT UPDATES",
// the text composer and the viewer. Behaviour lives in StatusScreenController.
Item {
    id: screen
    objectName: "statusScreen"
    readonly property string name: "StatusScreen"
    readonly property alias controller: ctl
    readonly property alias composer: composerSheet
    readonly property alias viewer: viewDialog

    StatusScreenController {
        id: ctl
    }
    Component.onCompleted: ctl.start()
    Connections {
        target: AuthNotifier
        function onStateChanged() {
            ctl.rebuild();
        }
    }

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: screen.visible && !ctl.loading && !ctl.refreshing
        onActivated: ctl.reload()
    }

    function openOwn() {
        if (ctl.ownHasStatuses)
            viewDialog.openOn(ctl, -1);
        else
            composerSheet.open();
    }

    Rectangle {
        anchors.fill: parent
        color: NoluTheme.tBg
    }

    NoluAppBar {
        id: bar
        width: parent.width
        title: "Status"
        NoluIconButton {
            objectName: "typeStatusButton"
            iconName: "edit"
            iconColor: NoluTheme.tTextSec
            ToolTip.visible: hovered
            ToolTip.text: "Type status"
            onClicked: composerSheet.open()
        }
        NoluIconButton {
            objectName: "videoStatusButton"
            iconName: "videocam"
            iconColor: NoluTheme.tTextSec
            ToolTip.visible: hovered
            ToolTip.text: "Video status (max 30s)"
            onClicked: ctl.videoStatus()
        }
        // The desktop's forms of the pull: this button, F5 and Ctrl+R.
        NoluIconButton {
            objectName: "refreshStatusButton"
            iconName: "refresh"
            iconColor: NoluTheme.tTextSec
            enabled: !ctl.loading && !ctl.refreshing
            ToolTip.visible: hovered
            ToolTip.text: "Refresh"
            onClicked: ctl.reload()
        }
        NoluIconButton {
            objectName: "cameraStatusButton"
            iconName: "photo_camera"
            iconColor: NoluTheme.tTextSec
            ToolTip.visible: hovered
            ToolTip.text: "Camera status"
            onClicked: ctl.cameraStatus()
        }
    }

    BusyIndicator {
        objectName: "statusLoading"
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
    }

    ListView {
        id: list
        objectName: "statusList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !ctl.loading
        clip: true
        model: ctl.others
        boundsBehavior: Flickable.DragOverBounds

        // Pulling the list down past its top reloads it.
        property bool pulled: false
        onContentYChanged: if (dragging && contentY < originY - 64)
            pulled = true
        onDraggingChanged: {
            if (!dragging && pulled) {
                pulled = false;
                ctl.reload();
            }
        }

        header: Column {
            width: list.width
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: ctl.refreshing || list.pulled
                running: visible
                height: visible ? implicitHeight : 0
            }
            StatusRow {
                objectName: "ownStatusRow"
                width: parent.width
                title: "My Status"
                subtitle: ctl.ownSubtitle
                photo: ctl.ownPhoto
                avatarName: ctl.ownName
                avatarRadius: 24
                ring: ctl.ownHasStatuses ? "own" : "none"
                showAddBadge: true
                onClicked: screen.openOwn()
            }
            Rectangle {
                width: parent.width
                height: 1
                color: NoluTheme.tDivider
            }
            Text {
                objectName: "recentHeader"
                leftPadding: NoluTheme.spaceLg
                topPadding: NoluTheme.spaceMd
                bottomPadding: NoluTheme.spaceSm
                text: "RECENT UPDATES"
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textCaption
                font.weight: Font.Bold
                font.letterSpacing: 0.8
                font.family: NoluTheme.fontFamily
            }
            Text {
                objectName: "noRecentUpdates"
                visible: list.count === 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                topPadding: NoluTheme.spaceXl
                text: "No recent status updates from contacts"
                color: NoluTheme.tHint
                font.pixelSize: NoluTheme.textBody
                font.family: NoluTheme.fontFamily
                wrapMode: Text.WordWrap
            }
        }

        delegate: StatusRow {
            required property var modelData
            required property int index
            objectName: "statusRow_" + index
            width: list.width
            title: modelData.name
            subtitle: modelData.subtitle
            photo: modelData.photo
            avatarName: modelData.name
            avatarRadius: 22
            ring: modelData.allViewed ? "plain" : "new"
            onClicked: viewDialog.openOn(ctl, index)
        }
    }

    StatusComposerSheet {
        id: composerSheet
        screenController: ctl
    }

    StatusViewDialog {
        id: viewDialog
    }
}
