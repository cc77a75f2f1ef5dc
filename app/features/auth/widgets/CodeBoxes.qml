pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu.App

// Six digit boxes over one transparent input: a click focuses it and the
// typed or pasted text goes to the owner through `edited`. The owner's code
// rules decide what `code` becomes; the input always shows that code.
Item {
    id: root
    property int length: 6
    property int boxSize: 46
    property int spacing: 10
    // The owner's code, already cleaned.
    property string code
    property bool enabled: true
    signal edited(string text)
    // Enter in the input.
    signal accepted

    function focusInput() {
        input.forceActiveFocus();
    }

    implicitWidth: length * boxSize + (length - 1) * spacing
    implicitHeight: boxSize + 8
    onCodeChanged: if (input.text !== code)
        input.text = code

    Row {
        anchors.centerIn: parent
        spacing: root.spacing
        Repeater {
            model: root.length
            delegate: Rectangle {
                required property int index
                readonly property bool filled: index < root.code.length
                readonly property bool current: index === root.code.length && input.activeFocus
                width: root.boxSize
                height: root.boxSize + 6
                radius: NoluTheme.radiusSm + 2
                color: NoluTheme.tSurface
                border.width: current ? 2.5 : 1.5
                border.color: current ? NoluTheme.tPrimary : filled ? Qt.lighter(NoluTheme.tPrimary, 1.5) : NoluTheme.tDivider
                Text {
                    anchors.centerIn: parent
                    text: parent.filled ? root.code.charAt(parent.index) : ""
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textHeadline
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
        onTextChanged: {
            if (text === root.code)
                return;
            root.edited(text);
            // The owner kept only what its rules allow.
            if (text !== root.code)
                text = root.code;
        }
        onAccepted: root.accepted()
    }
}
