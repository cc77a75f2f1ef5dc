import QtQuick
import QtQuick.Shapes
import Nolu.App

// Heavy, widely spaced letters painted with the brand gradient (darker green
// on the left to lighter green on the right): the whole text is one outline
// filled by one gradient, so any characters (surrogate pairs too) shape as
// they would in a Text item.
Item {
    id: title
    property string text: "NOLU"
    property int pixelSize: 48
    property color from: NoluTheme.gradientStart
    property color to: NoluTheme.gradientEnd
    readonly property font titleFont: Qt.font({
            "family": NoluTheme.fontFamily,
            "pixelSize": title.pixelSize,
            "weight": Font.Black,
            "letterSpacing": title.pixelSize * 0.12
        })

    implicitWidth: Math.ceil(metrics.advanceWidth)
    implicitHeight: Math.ceil(fontMetrics.height)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TextMetrics {
        id: metrics
        font: title.titleFont
        text: title.text
    }
    FontMetrics {
        id: fontMetrics
        font: title.titleFont
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillRule: ShapePath.WindingFill
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: title.width
                y2: 0
                GradientStop {
                    position: 0
                    color: title.from
                }
                GradientStop {
                    position: 1
                    color: title.to
                }
            }
            // PathText puts the top of the ink at `y`, not the baseline.
            PathText {
                x: metrics.tightBoundingRect.x
                y: fontMetrics.ascent + metrics.tightBoundingRect.y
                font: title.titleFont
                text: title.text
            }
        }
    }
}
