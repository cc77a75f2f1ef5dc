import QtQuick
import QtQuick.Shapes

// DiagonalGradient's rounded square: a path filled with the gradient, drawn
// through a multisampled layer so its corners stay smooth.
Shape {
    id: shape
    property color from
    property color to
    property real radius: 0
    layer.enabled: true
    layer.samples: 4
    readonly property real r: Math.max(0.01, Math.min(radius, width / 2, height / 2))
    ShapePath {
        id: path
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: shape.width
            y2: shape.height
            GradientStop {
                position: 0
                color: shape.from
            }
            GradientStop {
                position: 1
                color: shape.to
            }
        }
        readonly property real r: shape.r
        startX: r
        startY: 0
        PathLine {
            x: shape.width - path.r
            y: 0
        }
        PathArc {
            x: shape.width
            y: path.r
            radiusX: path.r
            radiusY: path.r
        }
        PathLine {
            x: shape.width
            y: shape.height - path.r
        }
        PathArc {
            x: shape.width - path.r
            y: shape.height
            radiusX: path.r
            radiusY: path.r
        }
        PathLine {
            x: path.r
            y: shape.height
        }
        PathArc {
            x: 0
            y: shape.height - path.r
            radiusX: path.r
            radiusY: path.r
        }
        PathLine {
            x: 0
            y: path.r
        }
        PathArc {
            x: path.r
            y: 0
            radiusX: path.r
            radiusY: path.r
        }
    }
}
