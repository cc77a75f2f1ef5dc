import QtQuick
import QtQuick.Controls
import Nolu.App

// A call record inside a bubble: sign, title, status and its action.
Item {
    id: root
    property string text: "Call"
    property bool isMe
    property color textColor: NoluTheme.tBubbleMineText
    property bool isVideo
    property bool isMissed
    property bool isGroup

    signal tapped

    function tint(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }

    readonly property color accent: isMissed ? Bubbles.missedColor : (isMe ? NoluTheme.onMedia : NoluTheme.tPrimary)
    readonly property string title: isGroup ? (isVideo ? "Group Video Call" : "Group Voice Call") : (isVideo ? "Video Call" : "Voice Call")
    readonly property string statusText: Bubbles.callStatusText(text, isMissed)
    readonly property bool canJoin: isGroup && text.indexOf("Started") >= 0

    implicitWidth: 240
    implicitHeight: box.height

    Rectangle {
        id: box
        objectName: "callBox"
        width: root.width
        height: column.height + NoluTheme.spaceMd * 2
        radius: NoluTheme.radiusMd
        color: root.tint(NoluTheme.scrim, 0.10)

        TapHandler {
            onTapped: root.tapped()
        }

        Column {
            id: column
            x: NoluTheme.spaceMd
            y: NoluTheme.spaceMd
            width: parent.width - NoluTheme.spaceMd * 2
            spacing: NoluTheme.spaceSm

            Row {
                spacing: NoluTheme.spaceMd
                width: parent.width
                Rectangle {
                    width: 40
                    height: 40
                    radius: 20
                    color: root.tint(root.accent, 0.15)
                    NoluIcon {
                        objectName: "callSign"
                        anchors.centerIn: parent
                        size: 22
                        color: root.accent
                        name: root.isVideo ? (root.isMissed ? "missed_video_call" : "videocam") : (root.isMissed ? "phone_missed" : "call")
                    }
                }
                Column {
                    width: parent.width - 52
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "callTitle"
                        width: parent.width
                        text: root.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: root.textColor
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.Bold
                        font.family: NoluTheme.fontFamily
                    }
                    Text {
                        objectName: "callStatus"
                        width: parent.width
                        text: root.statusText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: root.isMissed ? Bubbles.missedColor : root.tint(root.textColor, 0.8)
                        font.pixelSize: NoluTheme.textCaption
                        font.weight: root.isMissed ? Font.DemiBold : Font.Normal
                        font.family: NoluTheme.fontFamily
                    }
                }
            }

            Button {
                id: join
                objectName: "joinCall"
                visible: root.canJoin
                width: parent.width
                onClicked: root.tapped()
                contentItem: Row {
                    spacing: NoluTheme.spaceSm
                    NoluIcon {
                        name: "call"
                        size: NoluTheme.iconSm
                        color: NoluTheme.onPrimary
                    }
                    Text {
                        text: "Join Call"
                        color: NoluTheme.onPrimary
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.DemiBold
                        font.family: NoluTheme.fontFamily
                    }
                }
                background: Rectangle {
                    radius: NoluTheme.radiusSm
                    color: NoluTheme.tPrimary
                }
            }

            Button {
                id: callBack
                objectName: "callBack"
                visible: !root.isGroup
                flat: true
                onClicked: root.tapped()
                readonly property color tone: root.isMissed ? Bubbles.missedColor : NoluTheme.tPrimary
                contentItem: Row {
                    spacing: NoluTheme.spaceXs
                    NoluIcon {
                        name: root.isVideo ? "videocam" : "call"
                        size: NoluTheme.iconSm
                        color: callBack.tone
                    }
                    Text {
                        text: "Call Back"
                        color: callBack.tone
                        font.pixelSize: NoluTheme.textCaption
                        font.weight: Font.DemiBold
                        font.family: NoluTheme.fontFamily
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: NoluTheme.radiusSm
                    color: callBack.down ? root.tint(callBack.tone, 0.12) : "transparent"
                }
            }
        }
    }
}
