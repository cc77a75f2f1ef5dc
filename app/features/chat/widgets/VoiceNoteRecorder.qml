import QtQuick
import Nolu.App

// Voice notes of one open chat, for the composer's microphone button:
//   VoiceNoteRecorder { id: voice; session: chatSession }
//   composer.recording: voice.recording; composer.recordSeconds: voice.recordSeconds
//   onMicPressStarted: voice.start(); onMicPressEnded: voice.stopAndSend(); onMicPressCancelled: voice.cancel()
// A finished note goes through the upload dialog as media type "audio".
Item {
    id: root
    property ChatSession session
    readonly property bool recording: recorder.recording
    readonly property int recordSeconds: recorder.recordSeconds
    readonly property alias controller: recorder
    readonly property alias uploadDialog: upload

    function start() {
        recorder.startRecording();
    }
    function stopAndSend() {
        recorder.stopAndSend();
    }
    function cancel() {
        recorder.cancelRecording();
    }
    function tapped() {
        recorder.tapped();
    }

    VoiceNoteController {
        id: recorder
        onUploadRequested: function (filePath) {
            upload.begin(filePath, "audio", "");
        }
    }

    UploadProgressDialog {
        id: upload
        session: root.session
    }

    // The screen closes: a recording in progress ends unsent and leaves no file.
    Component.onDestruction: recorder.dispose()
}
