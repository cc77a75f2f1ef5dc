import QtQuick
import QtQuick.Controls
import Nolu.App

// A voice note: play button, progress, time and a microphone sign. The note
// is copied to disk as soon as the bubble is built and played from there.
Item {
    id: root
    property string url
    property bool isMe
    property color color: NoluTheme.tBubbleMineText

    function tint(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }

    AudioBubbleController {
        id: audio
        url: root.url
    }
    readonly property alias controller: audio

    implicitWidth: 240
    implicitHeight: 44

    Row {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: NoluTheme.spaceSm

        Rectangle {
            id: button
            objectName: "playButton"
            width: 38
            height: 38
            radius: 19
            color: root.isMe ? root.tint(NoluTheme.onMedia, 0.24) : root.tint(Bubbles.voiceCircleTheirs, 0.15)
            NoluSpinner {
                objectName: "voiceLoading"
                anchors.centerIn: parent
                width: 22
                height: 22
                visible: audio.loading
                running: visible
                address: root.url
                color: root.color
            }
            NoluIcon {
                objectName: "playSign"
                anchors.centerIn: parent
                visible: !audio.loading
                name: audio.playing ? "pause" : "play_arrow"
                color: root.color
            }
            TapHandler {
                onTapped: audio.toggle()
            }
        }

        Column {
            width: parent.width - button.width - mic.width - NoluTheme.spaceSm * 2
            anchors.verticalCenter: parent.verticalCenter
            spacing: NoluTheme.spaceXs
            Rectangle {
                objectName: "progressTrack"
                width: parent.width
                height: 3
                radius: 1.5
                color: root.tint(root.color, 0.2)
                Rectangle {
                    objectName: "progressFill"
                    width: parent.width * audio.progress
                    height: parent.height
                    radius: 1.5
                    color: root.color
                }
            }
            Text {
                objectName: "voiceFailure"
                visible: audio.failure.length > 0
                text: "Couldn't load voice note · Retry"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: parent.width
                color: root.tint(root.color, 0.7)
                font.pixelSize: 11
                font.family: NoluTheme.fontFamily
                // Not fetched again when drawn again: only this Retry asks.
                TapHandler {
                    onTapped: audio.retry()
                }
            }
            Text {
                objectName: "voiceTime"
                visible: audio.failure.length === 0
                text: audio.timeText
                textFormat: Text.PlainText
                color: root.tint(root.color, 0.7)
                font.pixelSize: 11
                font.family: NoluTheme.fontFamily
            }
        }

        NoluIcon {
            id: mic
            anchors.verticalCenter: parent.verticalCenter
            name: "mic"
            size: NoluTheme.iconSm
            color: root.tint(root.color, 0.5)
        }
    }
}
