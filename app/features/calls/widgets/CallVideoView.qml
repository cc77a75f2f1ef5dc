import QtQuick
import QtMultimedia

// One renderer's picture, covering its box; the own picture is mirrored.
Item {
    id: view
    property QtObject renderer
    property bool mirrored: false
    readonly property bool hasPicture: !!renderer && renderer.hasSource

    clip: true
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        transform: Scale { origin.x: output.width / 2; xScale: view.mirrored ? -1 : 1 }
    }
    // The renderer draws into the output's sink.
    Component.onCompleted: if (renderer) renderer.videoSink = output.videoSink
    onRendererChanged: if (renderer) renderer.videoSink = output.videoSink
    Component.onDestruction: if (renderer && renderer.videoSink === output.videoSink) renderer.videoSink = null
}
