import QtQuick
import QtQuick.Controls
import QtMultimedia
import Nolu.App

// A video inside a bubble: a dark placeholder until it is tapped, then the
// video with its play/pause overlay and progress bar.
Item {
    id: root
    property string url
    property bool isMe

    function tint(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }

    VideoMessageController {
        id: video
        url: root.url
        videoSink: output.videoSink
    }
    readonly property alias controller: video

    implicitWidth: 220
    implicitHeight: video.ready ? video.videoHeight : 130

    // Error: a light tint of the bubble, the reason and "Retry".
    Rectangle {
        objectName: "videoError"
        anchors.fill: parent
        visible: video.error
        radius: NoluTheme.radiusMd
        color: root.tint(root.isMe ? NoluTheme.onMedia : NoluTheme.tPrimary, 0.15)
        Column {
            anchors.centerIn: parent
            spacing: NoluTheme.spaceXs
            NoluIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "videocam_off"
                color: root.isMe ? NoluTheme.onMedia : NoluTheme.tPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Video unavailable"
                textFormat: Text.PlainText
                color: root.isMe ? NoluTheme.onMedia : NoluTheme.tPrimary
                font.pixelSize: NoluTheme.textCaption
                font.family: NoluTheme.fontFamily
            }
            Button {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                onClicked: video.retry()
                contentItem: Row {
                    spacing: NoluTheme.spaceXs
                    NoluIcon {
                        name: "refresh"
                        size: NoluTheme.iconSm
                        color: root.isMe ? NoluTheme.onMedia : NoluTheme.tPrimary
                    }
                    Text {
                        text: "Retry"
                        color: root.isMe ? NoluTheme.onMedia : NoluTheme.tPrimary
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.DemiBold
                        font.family: NoluTheme.fontFamily
                    }
                }
                background: Item {
                }
            }
        }
    }

    // Placeholder and player share the dark box.
    Rectangle {
        objectName: "videoBox"
        anchors.fill: parent
        visible: !video.error
        radius: NoluTheme.radiusMd
        color: root.tint(NoluTheme.scrim, 0.9)
        clip: true

        VideoOutput {
            id: output
            anchors.fill: parent
            visible: video.ready
            fillMode: VideoOutput.PreserveAspectFit
        }

        NoluSpinner {
            objectName: "videoLoading"
            anchors.centerIn: parent
            visible: video.loading
            running: visible
            address: root.url
            color: NoluTheme.onMedia
        }

        Rectangle {
            objectName: "playButton"
            anchors.centerIn: parent
            visible: !video.loading && (!video.ready || !video.playing)
            width: 48
            height: 48
            radius: 24
            color: root.tint(NoluTheme.scrim, 0.6)
            NoluIcon {
                anchors.centerIn: parent
                name: "play_arrow"
                size: NoluTheme.iconLg
                color: NoluTheme.onMedia
            }
        }

        TapHandler {
            objectName: "videoTap"
            onTapped: video.ready ? video.togglePlay() : video.load()
        }

        // The overlay's progress bar, in white.
        Rectangle {
            visible: video.ready
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: NoluTheme.spaceSm
            height: 3
            radius: 1.5
            color: root.tint(NoluTheme.onMedia, 0.3)
            Rectangle {
                width: video.durationMs > 0 ? parent.width * Math.min(1, video.positionMs / video.durationMs) : 0
                height: parent.height
                radius: 1.5
                color: NoluTheme.onMedia
            }
            TapHandler {
                onTapped: point => {
                    if (video.durationMs > 0)
                        video.seek(Math.round(video.durationMs * point.position.x / parent.width));
                }
            }
        }
    }

    // Save: top right while playing, bottom right before.
    Rectangle {
        objectName: "saveButton"
        visible: !video.error
        width: 28
        height: 28
        radius: 14
        x: parent.width - width - 6
        y: video.ready ? 6 : parent.height - height - 6
        color: root.tint(NoluTheme.scrim, 0.7)
        NoluIcon {
            anchors.centerIn: parent
            name: "download"
            size: 16
            color: NoluTheme.onMedia
        }
        TapHandler {
            onTapped: video.save(root)
        }
    }
}
