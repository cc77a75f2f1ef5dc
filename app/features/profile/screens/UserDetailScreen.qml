pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Another user's details ("/profile/:userId"); the own id opens "/profile".
Page {
    id: page
    objectName: "userDetailScreen"
    property string name: "UserDetailScreen"
    property var userId
    readonly property alias controller: ctl

    background: Rectangle {
        color: NoluTheme.tBg
    }

    UserDetailController {
        id: ctl
        userId: page.userId === undefined || page.userId === null ? "" : String(page.userId)
        onPhaseChanged: if (phase === UserDetailController.Own)
            Qt.callLater(() => Router.replace("/profile")) // qmllint disable type
    }

    BusyIndicator {
        objectName: "detailSpinner"
        anchors.centerIn: parent
        visible: ctl.phase === UserDetailController.Loading || ctl.phase === UserDetailController.Own
        running: visible
    }

    ColumnLayout {
        objectName: "notFound"
        anchors.centerIn: parent
        visible: ctl.phase === UserDetailController.NotFound
        spacing: NoluTheme.spaceMd
        NoluIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "person_off"
            size: 64
            color: NoluTheme.tHint
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "User not found"
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
        }
        NoluFilledButton {
            Layout.alignment: Qt.AlignHCenter
            text: "Go Back"
            onClicked: Router.popPage()
        }
    }

    ColumnLayout {
        objectName: "loadFailed"
        anchors.centerIn: parent
        visible: ctl.phase === UserDetailController.Failed
        spacing: NoluTheme.spaceMd
        NoluIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "cloud_off"
            size: 64
            color: NoluTheme.tHint
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Could not load this profile"
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
        }
        NoluFilledButton {
            objectName: "retryProfile"
            Layout.alignment: Qt.AlignHCenter
            text: "Retry"
            onClicked: ctl.retry()
        }
    }

    Item {
        id: body
        anchors.fill: parent
        visible: ctl.phase === UserDetailController.Loaded
        opacity: visible ? 1 : 0
        Behavior on opacity  {
            NumberAnimation {
                duration: 400
                easing.type: Easing.OutCubic
            }
        }

        // Header
        Rectangle {
            id: hero
            anchors.left: parent.left
            anchors.right: parent.right
            height: 300
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: NoluTheme.gradientStart
                }
                GradientStop {
                    position: 1
                    color: NoluTheme.tBg
                }
            }
            NoluIconButton {
                objectName: "backButton"
                x: NoluTheme.spaceXs
                y: NoluTheme.spaceSm
                iconName: "arrow_back"
                iconColor: NoluTheme.onMedia
                onClicked: Router.popPage()
            }
            ColumnLayout {
                id: headerColumn
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -NoluTheme.spaceLg
                width: parent.width - 2 * NoluTheme.spaceXl
                spacing: NoluTheme.spaceSm
                Rectangle {
                    objectName: "detailAvatar"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 108
                    implicitHeight: 108
                    radius: 54
                    color: NoluTheme.primaryContainer
                    border.width: 3
                    border.color: NoluTheme.tPrimary
                    Label {
                        anchors.centerIn: parent
                        visible: headerPhoto.status !== Image.Ready
                        text: Images.letter(ctl.displayName)
                        color: NoluTheme.onPrimaryContainer
                        font.pixelSize: 44
                        font.weight: Font.Bold
                    }
                    Image {
                        id: headerPhoto
                        anchors.fill: parent
                        anchors.margins: 3
                        asynchronous: true
                        sourceSize: Images.pixelSize(108, 108)
                        source: ctl.photo.length > 0 ? Images.source(Images.networkAddress(ctl.photo), "circle", 0, "cover", Images.tokenGeneration) : ""
                        visible: status === Image.Ready
                    }
                    TapHandler {
                        enabled: ctl.photo.length > 0
                        onTapped: Images.showPhoto(page, ctl.displayName, Images.networkAddress(ctl.photo), "")
                    }
                }
                RowLayout {
                    // As wide as the name and its badge, centred (a layout fills by default).
                    Layout.fillWidth: false
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: headerColumn.width
                    spacing: NoluTheme.spaceSm
                    Label {
                        objectName: "detailName"
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: ctl.name
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textHeadline
                        font.weight: Font.Bold
                    }
                    Rectangle {
                        objectName: "detailContactsBadge"
                        visible: ctl.contactBadge
                        implicitWidth: badge.implicitWidth + NoluTheme.spaceSm * 2
                        implicitHeight: badge.implicitHeight + NoluTheme.spaceXs
                        radius: NoluTheme.radiusSm
                        color: NoluTheme.primaryContainer
                        Label {
                            id: badge
                            anchors.centerIn: parent
                            text: "Contacts"
                            color: NoluTheme.onPrimaryContainer
                            font.pixelSize: NoluTheme.textCaption - 2
                            font.weight: Font.Bold
                        }
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: headerColumn.width
                    elide: Text.ElideRight
                    visible: ctl.contactBadge && ctl.displayName.length > 0
                    text: "~" + ctl.displayName
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: NoluTheme.spaceSm
                    Label {
                        objectName: "detailUsername"
                        text: "@" + ctl.username
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                    Rectangle {
                        objectName: "onlineChip"
                        visible: ctl.online
                        implicitWidth: chip.implicitWidth + NoluTheme.spaceMd
                        implicitHeight: chip.implicitHeight + NoluTheme.spaceXs
                        radius: height / 2
                        color: NoluTheme.success
                        Label {
                            id: chip
                            anchors.centerIn: parent
                            text: "Online"
                            color: NoluTheme.onPrimary
                            font.pixelSize: NoluTheme.textCaption
                            font.weight: Font.Bold
                        }
                    }
                }
            }
            TabBar {
                id: tabs
                objectName: "detailTabs"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                background: Item {
                }
                Repeater {
                    model: ["ABOUT", "MEDIA"]
                    TabButton {
                        id: tabButton
                        required property string modelData
                        required property int index
                        objectName: "detailTab_" + modelData
                        text: modelData
                        contentItem: Label {
                            text: tabButton.text
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: NoluTheme.textBody
                            font.weight: Font.Bold
                            color: tabs.currentIndex === tabButton.index ? NoluTheme.tPrimary : NoluTheme.tTextSec
                        }
                        background: Item {
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 3
                                color: NoluTheme.tPrimary
                                visible: tabs.currentIndex === tabButton.index
                            }
                        }
                    }
                }
            }
        }

        StackLayout {
            anchors.top: hero.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            currentIndex: tabs.currentIndex

            // ABOUT
            Flickable {
                contentHeight: about.implicitHeight + NoluTheme.spaceXxl
                clip: true
                ColumnLayout {
                    id: about
                    width: Math.min(parent.width - 2 * NoluTheme.spaceLg, 640)
                    x: (parent.width - width) / 2
                    y: NoluTheme.spaceLg
                    spacing: NoluTheme.spaceLg
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: NoluTheme.spaceMd
                        Repeater {
                            // A saved contact is not offered "Add Contact" again.
                            // qmllint disable type
                            model: [{
                                    "key": "message",
                                    "label": "Message",
                                    "icon": "chat",
                                    "primary": true
                                }, {
                                    "key": "addContact",
                                    "label": "Add Contact",
                                    "icon": "person_add",
                                    "primary": false
                                }, {
                                    "key": "call",
                                    "label": "Call",
                                    "icon": "call",
                                    "primary": true
                                }].filter(action => action.key !== "addContact" || !ctl.isContact)
                            // qmllint enable type
                            ItemDelegate {
                                id: tile
                                required property var modelData
                                objectName: "action_" + modelData.key
                                Layout.fillWidth: true
                                implicitHeight: 76
                                enabled: modelData.key !== "addContact" || !ctl.addingContact
                                readonly property color tint: modelData.primary ? NoluTheme.tPrimary : NoluTheme.tTextSec
                                background: Rectangle {
                                    radius: NoluTheme.radiusMd
                                    color: NoluTheme.tCard
                                }
                                contentItem: ColumnLayout {
                                    spacing: NoluTheme.spaceXs
                                    NoluIcon {
                                        Layout.alignment: Qt.AlignHCenter
                                        name: tile.modelData.icon
                                        color: tile.tint
                                    }
                                    Label {
                                        Layout.alignment: Qt.AlignHCenter
                                        text: tile.modelData.label
                                        color: tile.tint
                                        font.pixelSize: NoluTheme.textCaption + 1
                                        font.weight: Font.DemiBold
                                    }
                                }
                                onClicked: {
                                    if (modelData.key === "message")
                                        ctl.startChat();
                                    else if (modelData.key === "addContact")
                                        ctl.addContact();
                                    else
                                        callSheet.open();
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "infoCard"
                        Layout.fillWidth: true
                        radius: NoluTheme.radiusMd
                        color: NoluTheme.tCard
                        implicitHeight: info.implicitHeight + 2 * NoluTheme.spaceLg
                        visible: ctl.infoRows.length > 0 || ctl.noAdditionalInfo
                        ColumnLayout {
                            id: info
                            anchors.fill: parent
                            anchors.margins: NoluTheme.spaceLg
                            spacing: NoluTheme.spaceLg
                            Repeater {
                                model: ctl.infoRows
                                ProfileInfoRow {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    iconName: modelData.icon
                                    label: modelData.label
                                    value: modelData.value
                                }
                            }
                            Label {
                                objectName: "noAdditionalInfo"
                                visible: ctl.noAdditionalInfo
                                text: "No additional info"
                                color: NoluTheme.tHint
                                font.pixelSize: NoluTheme.textBody
                            }
                        }
                    }
                }
            }

            // MEDIA
            Item {
                ColumnLayout {
                    objectName: "mediaNoChat"
                    anchors.centerIn: parent
                    visible: ctl.mediaState === "noChat"
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "photo_library"
                        size: 56
                        color: NoluTheme.tHint
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Start a chat to see shared media"
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                    NoluFilledButton {
                        objectName: "openChatForMedia"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Open Chat"
                        onClicked: ctl.openChatForMedia()
                    }
                }
                ColumnLayout {
                    objectName: "mediaLocked"
                    anchors.centerIn: parent
                    visible: ctl.mediaState === "locked"
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "lock"
                        size: 56
                        color: NoluTheme.tHint
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "This chat is locked"
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                    NoluFilledButton {
                        objectName: "openLockedChatForMedia"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Open Chat"
                        onClicked: ctl.openChatForMedia()
                    }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: ctl.mediaState === "loading"
                    running: visible
                }
                ColumnLayout {
                    objectName: "mediaFailed"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - NoluTheme.spaceXl * 2, 360)
                    visible: ctl.mediaState === "failed"
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "cloud_off"
                        size: 56
                        color: NoluTheme.tHint
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Failed to load media"
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.Bold
                    }
                    Label {
                        objectName: "mediaError"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: ctl.mediaError
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                    NoluFilledButton {
                        objectName: "retryMedia"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Retry"
                        onClicked: ctl.retryMedia()
                    }
                }
                ColumnLayout {
                    objectName: "noPhotos"
                    anchors.centerIn: parent
                    visible: ctl.mediaState === "empty"
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "image_not_supported"
                        size: 56
                        color: NoluTheme.tHint
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No shared photos yet"
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                }
                GridView {
                    id: grid
                    objectName: "mediaGrid"
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceXs
                    visible: ctl.mediaState === "photos"
                    clip: true
                    cellWidth: width / 3
                    cellHeight: cellWidth
                    model: ctl.photos
                    delegate: Item {
                        id: cell
                        required property string modelData
                        required property int index
                        width: grid.cellWidth
                        height: grid.cellHeight
                        NoluNetworkImage {
                            objectName: "mediaTile_" + cell.index
                            anchors.fill: parent
                            anchors.margins: 2
                            image: cell.modelData
                            fillMode: Image.PreserveAspectCrop
                        }
                        TapHandler {
                            onTapped: Images.showPhoto(page, "Photo " + (cell.index + 1) + " of " + ctl.photos.length, cell.modelData, "")
                        }
                    }
                }
            }
        }
    }

    Drawer {
        id: callSheet
        objectName: "callSheet"
        edge: Qt.BottomEdge
        width: page.width
        height: sheetColumn.implicitHeight + NoluTheme.spaceXl
        background: Rectangle {
            color: NoluTheme.tSurface
            radius: NoluTheme.radiusXl
        }
        ColumnLayout {
            id: sheetColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: NoluTheme.spaceSm
            spacing: NoluTheme.spaceXs
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40
                implicitHeight: 4
                radius: 2
                color: NoluTheme.tDivider
            }
            Label {
                Layout.leftMargin: NoluTheme.spaceLg
                Layout.topMargin: NoluTheme.spaceSm
                text: "Call " + ctl.displayName
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            Repeater {
                model: [{
                        "title": "Voice Call",
                        "subtitle": "High-definition voice call",
                        "icon": "call",
                        "video": false
                    }, {
                        "title": "Video Call",
                        "subtitle": "HD video call with camera",
                        "icon": "videocam",
                        "video": true
                    }]
                ItemDelegate {
                    id: option
                    required property var modelData
                    objectName: modelData.video ? "videoCallOption" : "voiceCallOption"
                    Layout.fillWidth: true
                    leftPadding: NoluTheme.spaceLg
                    contentItem: RowLayout {
                        spacing: NoluTheme.spaceMd
                        NoluIcon {
                            name: option.modelData.icon
                            color: NoluTheme.tPrimary
                        }
                        ColumnLayout {
                            spacing: 2
                            Label {
                                text: option.modelData.title
                                color: NoluTheme.tText
                                font.pixelSize: NoluTheme.textBodyLarge
                            }
                            Label {
                                text: option.modelData.subtitle
                                color: NoluTheme.tTextSec
                                font.pixelSize: NoluTheme.textCaption + 1
                            }
                        }
                    }
                    onClicked: {
                        callSheet.close();
                        ctl.initiateCall(modelData.video);
                    }
                }
            }
        }
    }
}
