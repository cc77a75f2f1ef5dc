import QtQuick

// Heavy, widely spaced letters painted with the brand gradient (darker green
// on the left to lighter green on the right).
Canvas {
    id: title
    property string text: "NOLU"
    property int pixelSize: 48
    property real spacing: pixelSize * 0.12
    property color from: "#00796B"
    property color to: "#25D366"
    readonly property string fontSpec: "900 " + pixelSize + "px sans-serif"

    implicitHeight: pixelSize * 1.25
    implicitWidth: metrics.advanceWidth + spacing * Math.max(0, text.length - 1) + 4
    TextMetrics { id: metrics; text: title.text; font.pixelSize: title.pixelSize; font.weight: Font.Black }
    onTextChanged: requestPaint()
    onWidthChanged: requestPaint()
    onPaint: {
        const c = getContext("2d")
        c.reset()
        c.font = fontSpec
        const g = c.createLinearGradient(0, 0, width, 0)
        g.addColorStop(0, title.from)
        g.addColorStop(1, title.to)
        c.fillStyle = g
        c.textBaseline = "middle"
        let x = 2
        for (let i = 0; i < text.length; ++i) {
            c.fillText(text[i], x, height / 2)
            x += c.measureText(text[i]).width + spacing
        }
    }
}
