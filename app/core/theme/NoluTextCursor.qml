import QtQuick

// A text field's cursor that blinks while the person types or moves it and
// for ten seconds after, then stays lit: a window left with a focused field
// draws nothing, where the field's own cursor would repaint it twice a second
// for good. Set as the field's cursorDelegate; the field's own blink is
// switched off while this one rests.
Rectangle {
    id: cursor

    readonly property TextEdit field: parent as TextEdit
    // The system's flash period (0: a steady cursor).
    readonly property int flashTime: Qt.styleHints.cursorFlashTime // qmllint disable type
    property int blinkFor: 10000
    property bool lit: true
    property bool blinking: true

    function wake() {
        lit = true;
        blinking = true;
        rest.restart();
        if (field)
            field.cursorVisible = true;
    }

    width: 1
    color: field ? field.color : "transparent"
    visible: !!field && field.activeFocus && !field.readOnly && field.selectionStart === field.selectionEnd
    opacity: lit ? 1 : 0
    onVisibleChanged: if (visible)
        wake()

    Connections {
        target: cursor.field
        function onCursorPositionChanged() {
            cursor.wake();
        }
        function onTextChanged() {
            cursor.wake();
        }
    }
    Timer {
        interval: Math.max(100, cursor.flashTime / 2)
        repeat: true
        running: cursor.visible && cursor.blinking && cursor.flashTime > 0
        onTriggered: cursor.lit = !cursor.lit
    }
    Timer {
        id: rest
        interval: cursor.blinkFor
        running: cursor.visible
        onTriggered: {
            cursor.blinking = false;
            cursor.lit = true;
            if (cursor.field)
                cursor.field.cursorVisible = false;
        }
    }
}
