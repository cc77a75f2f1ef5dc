import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The input bar: emoji button, the message field with its attach button, and
// the action button (send while the field holds text, else the microphone).
// Attach and microphone gestures are signals for the attachment and voice
// note features.
Item {
    id: bar
    property ComposerController composer
    property bool recording: false
    property int recordSeconds: 0
    readonly property alias field: field

    signal attachRequested
    signal micPressStarted
    signal micPressEnded
    signal micPressCancelled
    // A click on the microphone, which records nothing.
    signal micTapped

    implicitHeight: row.implicitHeight + NoluTheme.spaceSm * 2

    // Text the app puts in (emoji, clearing) is no user edit.
    property bool _appText: false
    function insertText(s) {
        _appText = true;
        field.insert(field.cursorPosition, s);
        _appText = false;
    }
    function setText(s) {
        _appText = true;
        field.text = s;
        field.cursorPosition = field.length;
        _appText = false;
    }

    // A draft restored before this bar was made.
    Component.onCompleted: if (composer && composer.text !== field.text)
        setText(composer.text)

    Connections {
        target: bar.composer
        function onClearRequested() {
            bar.setText("");
        }
        function onDraftRestored(text) {
            bar.setText(text);
        }
        function onFocusRequested(focus) {
            if (focus)
                field.forceActiveFocus();
            else
                field.focus = false;
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: NoluTheme.spaceSm
        spacing: NoluTheme.spaceSm

        Item {
            objectName: "emojiButton"
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignBottom
            // A disc of its own keeps the icon readable over any wallpaper.
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 40
                radius: 20
                color: NoluTheme.tCard
            }
            NoluIcon {
                anchors.centerIn: parent
                name: "keyboard"
                color: NoluTheme.tTextSec
                opacity: bar.composer && bar.composer.showEmoji ? 1 : 0
                Behavior on opacity  {
                    NumberAnimation {
                        duration: 200
                    }
                }
            }
            NoluIcon {
                anchors.centerIn: parent
                name: "insert_emoticon"
                color: NoluTheme.tTextSec
                opacity: bar.composer && bar.composer.showEmoji ? 0 : 1
                Behavior on opacity  {
                    NumberAnimation {
                        duration: 200
                    }
                }
            }
            TapHandler {
                onTapped: bar.composer.toggleEmoji()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(44, Math.min(field.implicitHeight, fieldMetrics.height * 5 + 20) + 4)
            radius: NoluTheme.radiusXl
            color: NoluTheme.tCard
            border.color: NoluTheme.tDivider
            border.width: 1

            FontMetrics {
                id: fieldMetrics
                font: field.font
            }

            ScrollView {
                id: scroll
                anchors.left: parent.left
                anchors.right: attach.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.leftMargin: NoluTheme.spaceMd
                TextArea {
                    id: field
                    objectName: "messageField"
                    placeholderText: "Message..."
                    placeholderTextColor: NoluTheme.tHint
                    color: NoluTheme.tText
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.pixelSize: 15
                    font.family: NoluTheme.fontFamily
                    inputMethodHints: Qt.ImhNone
                    background: null
                    cursorDelegate: NoluTextCursor {
                    }
                    onTextChanged: if (bar.composer)
                        bar.composer.textEdited(text, !bar._appText)
                    onPressed: if (bar.composer && bar.composer.showEmoji)
                        bar.composer.showEmoji = false
                }
            }
            Item {
                id: attach
                objectName: "attachButton"
                width: 40
                height: 40
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: NoluTheme.spaceXs
                anchors.bottomMargin: 2
                NoluIcon {
                    anchors.centerIn: parent
                    name: "attach_file"
                    color: NoluTheme.tTextSec
                }
                TapHandler {
                    onTapped: bar.attachRequested()
                }
            }
        }

        Rectangle {
            id: action
            objectName: "actionButton"
            readonly property bool sendMode: !!bar.composer && bar.composer.canSend
            Layout.preferredWidth: 46
            Layout.preferredHeight: 46
            Layout.alignment: Qt.AlignBottom
            radius: 23
            color: sendMode ? NoluTheme.tPrimary : bar.recording ? NoluTheme.tError : NoluTheme.tCard
            Behavior on color  {
                ColorAnimation {
                    duration: 150
                }
            }

            NoluIcon {
                objectName: "actionIcon"
                anchors.centerIn: parent
                visible: !bar.recording || action.sendMode
                name: action.sendMode ? "send" : "mic"
                color: action.sendMode ? NoluTheme.onPrimary : NoluTheme.tTextSec
            }
            Column {
                anchors.centerIn: parent
                visible: bar.recording && !action.sendMode
                NoluIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "stop"
                    size: 16
                    color: NoluTheme.onError
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: bar.recordSeconds + "s"
                    color: NoluTheme.onError
                    font.pixelSize: 9
                    font.weight: Font.Bold
                }
            }
            TapHandler {
                property bool held: false
                onTapped: {
                    if (action.sendMode)
                        bar.composer.send();
                    else
                        bar.micTapped();
                }
                onLongPressed: {
                    held = true;
                    if (!action.sendMode)
                        bar.micPressStarted();
                }
                onPressedChanged: {
                    if (pressed)
                        return;
                    if (!action.sendMode) {
                        if (held)
                            bar.micPressEnded();
                        else
                            bar.micPressCancelled();
                    }
                    held = false;
                }
                onCanceled: {
                    if (!action.sendMode)
                        bar.micPressCancelled();
                    held = false;
                }
            }
        }
    }
}
