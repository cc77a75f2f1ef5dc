import QtQuick
import QtMultimedia
import Nolu.App

// One video status, without controls: black until the video plays.
Item {
    id: root
    property string url
    signal loaded
    signal ended

    StatusVideoController {
        id: video
        url: root.url
        videoSink: output.videoSink
        onLoaded: root.loaded()
        onEnded: root.ended()
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        visible: video.initialised
        fillMode: VideoOutput.PreserveAspectFit
    }
}
