import QtQuick
import QtQuick.Shapes
import Nolu.App

// A waiting mark that moves in steps, four a second, instead of an animation
// that redraws every frame: on the software rasteriser every frame costs a
// render of the window, and a download that brings a byte now and then must
// not keep a core busy for as long as it is shown.
Item {
    id: root
    property bool running: visible
    property color color: NoluTheme.tPrimary
    property real strokeWidth: 2
    property int step: 0

    implicitWidth: 24
    implicitHeight: 24

    Timer {
        objectName: "spinnerStep"
        interval: 250
        repeat: true
        running: root.running && root.visible
        onTriggered: root.step = (root.step + 1) % 8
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
