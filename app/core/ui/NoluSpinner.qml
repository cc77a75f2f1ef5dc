import QtQuick
import QtQuick.Shapes
import Nolu.App

// A waiting mark that moves in steps instead of an animation that redraws
// every frame: on the software rasteriser every frame costs a render of the
// window. With a download's `address` it steps only as that download's bytes
// arrive (a few times a second at most), so a download that brings nothing
// draws nothing; without one it steps four times a second.
Item {
    id: root
    property bool running: visible
    property string address
    property color color: NoluTheme.tPrimary
    property real strokeWidth: 2
    property int step: 0

    implicitWidth: 24
    implicitHeight: 24

    Timer {
        objectName: "spinnerStep"
        interval: 250
        repeat: true
        running: root.running && root.visible && root.address.length === 0
        onTriggered: root.step = (root.step + 1) % 8
    }
    DownloadPulse {
        address: root.running && root.visible ? root.address : ""
        onBeat: root.step = (root.step + 1) % 8
    }

    // A circular indicator: an open ring turned an eighth at each step.
    Shape {
        anchors.fill: parent
        rotation: root.step * 45
        ShapePath {
            strokeWidth: root.strokeWidth
            strokeColor: root.color
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2
                centerY: root.height / 2
                radiusX: Math.max(1, root.width / 2 - root.strokeWidth)
                radiusY: Math.max(1, root.height / 2 - root.strokeWidth)
                startAngle: -90
                sweepAngle: 270
            }
        }
    }
}
