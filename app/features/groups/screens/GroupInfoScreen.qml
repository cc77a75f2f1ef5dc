// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// One group: photo, name, description and members; admins edit the group,
// add members and manage roles; everyone can leave.
Page {
    id: screen
    readonly property string name: "GroupInfoScreen"
    property var groupId
    readonly property alias ctl: ctl

    objectName: "groupInfoScreen"
    background: Rectangle {
        color: NoluTheme.tBg
    }

    GroupInfoController {
        id: ctl
        groupId: screen.groupId ? String(screen.groupId) : ""
        onNotice: (text, kind, durationMs) => {
            if (kind === "error")
                NoluToast.error(text);
            else if (durationMs > 0)
                SnackBarHost.showSnackBar({
                        "message": text,
                        "durationMs": durationMs
                    });
            else
                NoluToast.success(text);
        }
    }
    Component.onCompleted: ctl.start()

    function tapPhoto(item) {
        const action = ctl.photoTapAction();
        if (action === "view")
            Images.showPhoto(item, ctl.name, Images.pictureAddress(ctl.photo), "");
        else if (action === "edit")
            editSheet.openSheet();
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
    }
    Text {
        objectName: "loadFailed"
        anchors.centerIn: parent
        visible: !ctl.loading && !ctl.hasGroup
        text: "Could not load group"
        color: NoluTheme.tTextSec
        font.pixelSize: NoluTheme.textBodyLarge
    }

    ListView {
        id: page
        objectName: "memberList"
        anchors.fill: parent
        visible: !ctl.loading && ctl.hasGroup
        model: ctl.members
        bottomMargin: 40
        clip: true

        header: Column {
            width: page.width
            spacing: 0

            // The expanded header: photo, name, count, description.
            Rectangle {
                id: headerBox
                objectName: "groupHeader"
                // The two ends of the header's gradient, deep in the dark theme.
                readonly property color from: NoluTheme.headerGradientStart
                readonly property color to: NoluTheme.headerGradientEnd
                width: parent.width
                height: 240
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: headerBox.from
                    }
                    GradientStop {
                        position: 1
                        color: headerBox.to
                    }
                }
                ColumnLayout {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: NoluTheme.spaceLg
                    width: parent.width - NoluTheme.spaceXxl * 2
                    spacing: NoluTheme.spaceXs
                    Item {
                        id: photoItem
                        objectName: "groupPhoto"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 92
                        implicitHeight: 92
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: NoluTheme.onMedia
                            opacity: ctl.photo.length > 0 ? 1 : 0.25
                        }
                        NoluIcon {
                            anchors.centerIn: parent
                            visible: ctl.photo.length === 0
                            name: "groups"
                            size: 44
                            color: NoluTheme.onMedia
                        }
                        AuthenticatedAvatar {
                            anchors.centerIn: parent
                            visible: ctl.photo.length > 0
                            image: ctl.photo
                            name: ctl.name
                            radius: 44
                            fontSize: 32
                        }
                        Rectangle {
                            visible: ctl.isAdmin
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            width: 28
                            height: 28
                            radius: 14
                            color: NoluTheme.tPrimary
                            border.color: NoluTheme.onMedia
                            border.width: 2
                            NoluIcon {
                                anchors.centerIn: parent
                                name: "photo_camera"
                                size: 15
                                color: NoluTheme.onPrimary
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: editSheet.openSheet()
                            }
                        }
                        TapHandler {
                            onTapped: screen.tapPhoto(photoItem)
                        }
                    }
                    Text {
                        objectName: "groupName"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: ctl.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: NoluTheme.onMedia
                        font.pixelSize: NoluTheme.textHeadline
                        font.weight: Font.Black
                    }
                    Text {
                        objectName: "memberCountLine"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: ctl.memberCount + " members"
                        color: NoluTheme.onMedia
                        opacity: 0.85
                        font.pixelSize: NoluTheme.textBody
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: ctl.description.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        text: ctl.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: NoluTheme.onMedia
                        opacity: 0.85
                        font.pixelSize: NoluTheme.textBody
                    }
                }
            }

            RowLayout {
                width: parent.width - NoluTheme.spaceLg * 2
                x: NoluTheme.spaceLg
                height: 52
                Text {
                    objectName: "membersHeader"
                    Layout.fillWidth: true
                    text: ctl.memberCount + " MEMBERS"
                    color: NoluTheme.tPrimary
                    font.pixelSize: NoluTheme.textCaption
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                }
                NoluTextButton {
                    objectName: "addMembersButton"
                    visible: ctl.isAdmin
                    text: "Add"
                    iconName: "person_add"
                    onClicked: ctl.gatherCandidates().then(function (shown) {
                            if (shown)
                                addSheet.openSheet();
                        })
                }
            }
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string id
            required property string name
            required property string handle
            required property string photo
            required property bool isOwn
            required property string badge
            required property bool hasMenu
            required property string adminAction
            required property string adminActionLabel
            objectName: "memberRow_" + id
            x: NoluTheme.spaceLg
            width: ListView.view.width - NoluTheme.spaceLg * 2
            implicitHeight: 64
            hoverEnabled: !row.isOwn
            onClicked: ctl.openMember(row.id)
            background: Rectangle {
                color: row.hovered ? NoluTheme.tSurface : NoluTheme.tCard
                Rectangle {
                    visible: row.index > 0
                    anchors.top: parent.top
                    x: 72
                    width: parent.width - 72
                    height: 1
                    color: NoluTheme.tDivider
                }
            }
            contentItem: RowLayout {
                spacing: NoluTheme.spaceMd
                AuthenticatedAvatar {
                    Layout.leftMargin: NoluTheme.spaceXs
                    image: row.photo
                    name: row.name
                    radius: 22
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        spacing: NoluTheme.spaceXs
                        Text {
                            objectName: "memberName"
                            Layout.maximumWidth: row.width - 220
                            text: row.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "youLabel"
                            visible: row.isOwn
                            text: "(You)"
                            color: NoluTheme.tHint
                            font.pixelSize: NoluTheme.textCaption
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.handle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textCaption
                    }
                }
                RowLayout {
                    visible: row.badge.length > 0
                    spacing: NoluTheme.spaceXs
                    NoluIcon {
                        name: "workspace_premium"
                        size: NoluTheme.iconSm
                        color: NoluTheme.tPrimary
                    }
                    Rectangle {
                        implicitWidth: badgeText.implicitWidth + NoluTheme.spaceSm * 2
                        implicitHeight: 20
                        radius: 10
                        color: NoluTheme.primaryContainer
                        Text {
                            id: badgeText
                            objectName: "roleBadge"
                            anchors.centerIn: parent
                            text: row.badge
                            color: NoluTheme.onPrimaryContainer
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                    }
                }
                NoluIconButton {
                    id: menuButton
                    objectName: "memberMenu"
                    visible: row.hasMenu
                    iconName: "more_vert"
                    iconColor: NoluTheme.tTextSec
                    onClicked: memberMenu.open()
                    NoluMenu {
                        id: memberMenu
                        y: menuButton.height
                        NoluMenuItem {
                            objectName: "menu_" + row.adminAction
                            text: row.adminActionLabel
                            iconName: "admin_panel_settings"
                            onTriggered: ctl.memberAction(row.adminAction, row.id, row.name)
                        }
                        NoluMenuItem {
                            objectName: "menu_kick"
                            text: "Remove from Group"
                            iconName: "person_remove"
                            tint: NoluTheme.tError
                            onTriggered: ctl.memberAction("kick", row.id, row.name)
                        }
                    }
                }
            }
        }

        footer: Item {
            width: page.width
            height: 96
            NoluOutlinedButton {
                objectName: "leaveButton"
                x: NoluTheme.spaceLg
                y: NoluTheme.spaceXl
                width: parent.width - NoluTheme.spaceLg * 2
                height: 48
                background: Rectangle {
                    radius: NoluTheme.radiusLg
                    color: "transparent"
                    border.width: 1.5
                    border.color: NoluTheme.tError
                }
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceSm
                    Item {
                        Layout.fillWidth: true
                    }
                    NoluIcon {
                        name: "exit_to_app"
                        size: NoluTheme.iconSm
                        color: NoluTheme.tError
                    }
                    Text {
                        text: "Leave Group"
                        color: NoluTheme.tError
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.Bold
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                onClicked: leaveDialog.open()
            }
        }
    }

    // The pinned bar over the header.
    Rectangle {
        id: bar
        width: parent.width
        height: 56
        readonly property real collapsed: Math.min(1, Math.max(0, (page.contentY - page.originY) / (240 - 56)))
        color: Qt.rgba(NoluTheme.tSurface.r, NoluTheme.tSurface.g, NoluTheme.tSurface.b, bar.collapsed)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: NoluTheme.spaceXs
            anchors.rightMargin: NoluTheme.spaceSm
            NoluIconButton {
                objectName: "backButton"
                iconName: "arrow_back"
                iconColor: bar.collapsed > 0.5 ? NoluTheme.tText : NoluTheme.onMedia
                onClicked: Router.popPage()
            }
            Text {
                Layout.fillWidth: true
                opacity: bar.collapsed
                text: ctl.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            NoluIconButton {
                objectName: "editGroupButton"
                visible: ctl.isAdmin && ctl.hasGroup
                iconName: "edit"
                iconColor: bar.collapsed > 0.5 ? NoluTheme.tText : NoluTheme.onMedia
                ToolTip.visible: hovered
                ToolTip.text: "Edit Group"
                onClicked: editSheet.openSheet()
            }
        }
    }

    AddMembersSheet {
        id: addSheet
        controller: ctl
        parent: Overlay.overlay
    }

    EditGroupSheet {
        id: editSheet
        controller: ctl
        parent: Overlay.overlay
    }

    Dialog {
        id: leaveDialog
        objectName: "leaveDialog"
        title: "Leave Group?"
        header: NoluDialogTitle {
            text: leaveDialog.title
        }
        modal: true
        anchors.centerIn: parent
        width: 360
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: NoluTheme.spaceLg
            Text {
                Layout.fillWidth: true
                text: "You will no longer receive messages from this group."
                wrapMode: Text.Wrap
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: NoluTheme.spaceSm
                NoluTextButton {
                    text: "Cancel"
                    onClicked: leaveDialog.close()
                }
                Button {
                    objectName: "confirmLeave"
                    text: "Leave"
                    contentItem: Text {
                        text: "Leave"
                        color: NoluTheme.onError
                        font.weight: Font.Bold
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: NoluTheme.radiusLg
                        color: NoluTheme.tError
                    }
                    onClicked: {
                        leaveDialog.close();
                        ctl.leave();
                    }
                }
            }
        }
    }
}
