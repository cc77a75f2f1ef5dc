import QtQuick
import Nolu.App

// The application icon drawn in code: a rounded square in the brand
// gradient with a white lightning bolt, optionally with a soft green glow.
Item {
    id: root
    property real size: 72
    property real radius: size * 0.3
    property bool glow: true

    implicitWidth: size
    implicitHeight: size

    SoftGlow {
        visible: root.glow
        anchors.centerIn: parent
        diameter: root.size * 1.7
        strength: 0.35
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: NoluTheme.gradientStart
            }
            GradientStop {
                position: 1
                color: NoluTheme.gradientEnd
            }
        }
    }
    Canvas {
        anchors.centerIn: parent
        width: root.size * 0.5
        height: root.size * 0.62
        onPaint: {
            const c = getContext("2d");
            const w = width, h = height;
            c.reset();
            c.fillStyle = "white";
            c.beginPath();
            c.moveTo(w * 0.62, 0);
            c.lineTo(w * 0.05, h * 0.58);
            c.lineTo(w * 0.45, h * 0.58);
            c.lineTo(w * 0.32, h);
            c.lineTo(w * 0.95, h * 0.38);
            c.lineTo(w * 0.55, h * 0.38);
            c.closePath();
            c.fill();
        }
    }
}
