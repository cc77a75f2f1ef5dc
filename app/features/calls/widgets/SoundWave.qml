import QtQuick
import Nolu.App

// Four rings growing outwards from the centre; repainted only when the value moves.
Canvas {
    id: wave
    property var controller
    property real value: 0
    property color accent: NoluTheme.callAccent
    onValueChanged: requestPaint()
    onPaint: {
        if (!controller)
            return;
        const ctx = getContext("2d");
        ctx.reset();
        ctx.lineWidth = 1.5;
        for (let i = 1; i <= 4; ++i) {
            const alpha = controller.ringAlpha(i, value);
            if (alpha <= 0)
                continue;
            ctx.strokeStyle = Qt.rgba(accent.r, accent.g, accent.b, alpha / 255);
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, controller.ringRadius(i, value), 0, 2 * Math.PI);
            ctx.stroke();
        }
    }
}
