pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The chat's app bar: back arrow (not when embedded), avatar, title and
// subtitle, the call buttons' slot and the overflow menu.
Rectangle {
    id: bar
    objectName: "chatAppBar"
    property ChatScreenController controller
    property bool embedded: false
    // The call feature puts its buttons here; voice and video placeholders by default.
    property alias callButtons: callSlot.data

    signal backRequested
    signal menuChosen(string value)
    signal callRequested(bool video)

    implicitHeight: 56
    color: NoluTheme.tSurface

    readonly property bool own: controller.ownChat
    readonly property color subtitleColor: ({
            "typing": NoluTheme.onlineGreen,
            "online": NoluTheme.onlineGreen,
            "group": NoluTheme.saffron
        })[controller.subtitleKind] || NoluTheme.tHint

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.embedded ? NoluTheme.spaceLg : 0
        anchors.rightMargin: NoluTheme.spaceXs
        spacing: 0

        Item {
            visible: !bar.embedded
            Layout.preferredWidth: 32
            Layout.fillHeight: true
            ChatIconButton {
                objectName: "chatBack"
                anchors.centerIn: parent
                width: 32
                iconName: "arrow_back"
                onClicked: bar.backRequested()
            }
        }

        // Avatar, title and subtitle: the profile opens on a tap (not in the own chat).
        Item {
            objectName: "titleArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            RowLayout {
                anchors.fill: parent
                spacing: NoluTheme.spaceSm + 2
                Item {
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    DiagonalGradient {
                        objectName: "savedAvatar"
                        visible: bar.own
                        anchors.fill: parent
                        radius: 18
                        from: NoluTheme.savedGradientStart
                        to: NoluTheme.savedGradientEnd
                        NoluIcon {
                            anchors.centerIn: parent
                            name: "bookmark"
                            size: NoluTheme.iconSm + 2
                            color: "white"
                        }
                    }
                    Rectangle {
                        objectName: "groupPlaceholder"
                        visible: !bar.own && bar.controller.isGroup && bar.controller.avatarUrl.length === 0
                        anchors.fill: parent
                        radius: 18
                        color: NoluTheme.groupPlaceholder
                        NoluIcon {
                            anchors.centerIn: parent
                            name: "group"
                            size: NoluTheme.iconSm + 2
                            color: "white"
                        }
                    }
                    NoluAvatar {
                        objectName: "chatAvatar"
                        visible: !bar.own && (!bar.controller.isGroup || bar.controller.avatarUrl.length > 0)
                        anchors.fill: parent
                        radius: 18
                        image: bar.controller.avatarUrl
                        name: bar.controller.title
                        tapToView: true
                    }
                    Rectangle {
                        objectName: "onlineDot"
                        visible: bar.controller.online
                        width: 9
                        height: 9
                        radius: 4.5
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        color: NoluTheme.onlineGreen
                        border.color: bar.color
                        border.width: 1.5
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        objectName: "chatTitle"
                        Layout.fillWidth: true
                        text: bar.controller.title
                        color: NoluTheme.tText
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        font.family: NoluTheme.fontFamily
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        id: subtitle
                        objectName: "chatSubtitle"
                        Layout.fillWidth: true
                        property string target: bar.controller.subtitle
                        property color targetColor: bar.subtitleColor
                        text: target
                        color: targetColor
                        font.pixelSize: 11
                        font.family: NoluTheme.fontFamily
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        // A change cross-fades over 200 ms.
                        onTargetChanged: fade.restart()
                        SequentialAnimation {
                            id: fade
                            NumberAnimation {
                                target: subtitle
                                property: "opacity"
                                to: 0.2
                                duration: 100
                            }
                            NumberAnimation {
                                target: subtitle
                                property: "opacity"
                                to: 1
                                duration: 100
                            }
                        }
                    }
                }
            }
            TapHandler {
                enabled: !bar.own
                onTapped: bar.menuChosen("profile")
            }
        }

        Row {
            id: callSlot
            objectName: "callButtons"
            visible: !bar.own
            Layout.alignment: Qt.AlignVCenter
            ChatIconButton {
                objectName: "voiceCallButton"
                iconName: "call"
                tip: bar.controller.isGroup ? "Group voice call" : "Voice call"
                onClicked: bar.callRequested(false)
            }
            ChatIconButton {
                objectName: "videoCallButton"
                iconName: "videocam"
                tip: bar.controller.isGroup ? "Group video call" : "Video call"
                onClicked: bar.callRequested(true)
            }
        }

        ChatIconButton {
            objectName: "chatMenuButton"
            iconName: "more_vert"
            onClicked: menu.popup(this, 0, height)
        }
    }

    Menu {
        id: menu
        objectName: "chatMenu"
        // The style's own menu is light in both themes: draw it from the theme.
        background: Rectangle {
            implicitWidth: 200
            color: NoluTheme.tCard
            radius: NoluTheme.radiusSm
            border.color: NoluTheme.tDivider
        }
        MenuRow {
            objectName: "menuProfile"
            value: "profile"
            text: "View Profile"
            iconName: "person"
        }
        MenuRow {
            objectName: "menuWallpaper"
            value: "wallpaper"
            text: "Wallpaper"
            iconName: "wallpaper"
        }
        MenuRow {
            objectName: "menuSearch"
            value: "search"
            text: "Search"
            iconName: "search"
        }
        MenuRow {
            objectName: "menuClear"
            value: "clear"
            text: "Clear Chat"
            iconName: "delete_sweep"
        }
        // The own chat has no profile to view.
        Component.onCompleted: if (bar.own)
            menu.takeItem(0)
    }
    component MenuRow: MenuItem {
        id: row
        property string value
        property string iconName
        implicitHeight: 44
        onTriggered: bar.menuChosen(value)
        contentItem: Row {
            spacing: NoluTheme.spaceMd
            leftPadding: NoluTheme.spaceXs
            NoluIcon {
                name: row.iconName
                size: NoluTheme.iconSm
                color: NoluTheme.tTextSec
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: row.text
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBody
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            color: row.highlighted ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
        }
    }
}
