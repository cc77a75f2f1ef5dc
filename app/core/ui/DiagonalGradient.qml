import QtQuick
import QtQuick.Shapes

// A box filled with a gradient from its top-left to its bottom-right corner
// (the saved-messages mark). Round boxes are a rotated circle, so their edge
// stays smooth; rounded squares are a path.
Item {
    id: box
    property color from
    property color to
    property real radius: 0
    readonly property bool round: radius * 2 >= Math.min(width, height)

    Rectangle {
        visible: box.round
        anchors.centerIn: parent
        width: Math.min(box.width, box.height)
        height: width
        radius: width / 2
        rotation: -45
        gradient: Gradient {
            GradientStop { position: 0; color: box.from }
            GradientStop { position: 1; color: box.to }
        }
    }
    Shape {
        id: shape
        visible: !box.round
        anchors.fill: parent
        layer.enabled: visible
        layer.samples: 4
        readonly property real r: Math.max(0.01, Math.min(box.radius, width / 2, height / 2))
        ShapePath {
            id: path
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: box.width; y2: box.height
                GradientStop { position: 0; color: box.from }
                GradientStop { position: 1; color: box.to }
            }
            readonly property real r: shape.r
            startX: r; startY: 0
            PathLine { x: box.width - path.r; y: 0 }
            PathArc { x: box.width; y: path.r; radiusX: path.r; radiusY: path.r }
            PathLine { x: box.width; y: box.height - path.r }
            PathArc { x: box.width - path.r; y: box.height; radiusX: path.r; radiusY: path.r }
            PathLine { x: path.r; y: box.height }
            PathArc { x: 0; y: box.height - path.r; radiusX: path.r; radiusY: path.r }
            PathLine { x: 0; y: path.r }
            PathArc { x: path.r; y: 0; radiusX: path.r; radiusY: path.r }
        }
    }
}
