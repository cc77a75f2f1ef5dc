import QtQuick
import QtQuick.Controls
import Nolu.App

// Six digit boxes over one transparent input: a click focuses it, typing or
// pasting fills the boxes (non-digits dropped, at most `length`), and
// `completed` fires each time the code reaches its full length.
Item {
    id: root
    property int length: 6
    property int boxSize: 46
    property int spacing: 10
    readonly property alias code: input.text
    property bool enabled: true
    signal completed(string code)
    signal edited(string code)

    function clear() { input.text = "" }
    function setCode(text) { input.text = root.digitsOf(text) }
    function focusInput() { input.forceActiveFocus() }
    function digitsOf(text) { return String(text).replace(/\D/g, "").slice(0, root.length) }

    implicitWidth: length * boxSize + (length - 1) * spacing
    implicitHeight: boxSize + 8

    Row {
        anchors.centerIn: parent
        spacing: root.spacing
        Repeater {
            model: root.length
            delegate: Rectangle {
                required property int index
                readonly property bool filled: index < input.text.length
                readonly property bool current: index === input.text.length && input.activeFocus
                width: root.boxSize
                height: root.boxSize + 6
                radius: 10
                color: NoluTheme.tSurface
                border.width: current ? 2.5 : 1.5
                border.color: current ? NoluTheme.tPrimary
                                      : filled ? Qt.lighter(NoluTheme.tPrimary, 1.5) : NoluTheme.tDivider
                Text {
                    anchors.centerIn: parent
                    text: parent.filled ? input.text.charAt(parent.index) : ""
                    color: NoluTheme.tText
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
            }
        }
    }

    TextField {
        id: input
        objectName: "codeInput"
        anchors.fill: parent
        enabled: root.enabled
        opacity: 0
        background: null
        cursorVisible: false
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        // A pasted "123 456" or "Code: 123456" still fills the boxes.
        onTextChanged: {
            const clean = root.digitsOf(text)
            if (clean !== text) {
                text = clean
                return
            }
            root.edited(text)
            if (text.length === root.length)
                root.completed(text)
        }
    }
}
