import QtQuick
import QtMultimedia

// One renderer's picture, covering its box; the own picture is mirrored.
Item {
    id: view
    property QtObject renderer
    property bool mirrored: false
    readonly property bool hasPicture: !!renderer && renderer.hasSource // qmllint disable type

    clip: true
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        transform: Scale {
            origin.x: output.width / 2
            xScale: view.mirrored ? -1 : 1
        }
    }
    // The renderer draws into the output's sink, next to any other view of it.
    property QtObject attachedTo: null
    function attach() {
        if (attachedTo === renderer)
            return;
        // qmllint disable type
        if (attachedTo)
            attachedTo.detachVideoSink(output.videoSink);
        // qmllint enable type
        attachedTo = renderer;
        if (renderer)
            renderer.attachVideoSink(output.videoSink);
    }
    Component.onCompleted: attach()
    onRendererChanged: attach()
    Component.onDestruction: if (attachedTo)
        attachedTo.detachVideoSink(output.videoSink) // qmllint disable type
}
