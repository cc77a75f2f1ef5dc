import QtQuick
import Nolu.App

// A round green glow that fades out towards its edge.
Canvas {
    id: glow
    property real diameter: 220
    property color color: NoluTheme.gradientEnd
    property real strength: 0.25

    width: diameter
    height: diameter
    onColorChanged: requestPaint()
    onStrengthChanged: requestPaint()
    onPaint: {
        const c = getContext("2d");
        c.reset();
        const r = width / 2;
        const g = c.createRadialGradient(r, r, 0, r, r, r);
        g.addColorStop(0, Qt.rgba(glow.color.r, glow.color.g, glow.color.b, glow.strength));
        g.addColorStop(1, Qt.rgba(glow.color.r, glow.color.g, glow.color.b, 0));
        c.fillStyle = g;
        c.fillRect(0, 0, width, height);
    }
}
