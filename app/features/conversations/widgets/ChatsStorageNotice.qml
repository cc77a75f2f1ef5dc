import QtQuick
import QtQuick.Layouts
import Nolu.App

// A file of the app could not be read: the list says which, and offers to
// keep a copy of it and start with an empty one, instead of claiming there
// are no chats.
ColumnLayout {
    id: view
    property string message
    // False for a file that is sound but held elsewhere (another window).
    property bool offersFreshStart: true
    signal startFresh
    objectName: "chatsStorageNotice"
    spacing: NoluTheme.spaceMd

    NoluIcon {
        Layout.alignment: Qt.AlignHCenter
        name: "error_outline"
        size: 56
        color: NoluTheme.tHint
    }
    Text {
        objectName: "chatsStorageMessage"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 320
        text: view.message
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WrapAnywhere
        textFormat: Text.PlainText
        font.pixelSize: NoluTheme.textBody
        color: NoluTheme.tTextSec
    }
    NoluTextButton {
        objectName: "startFreshButton"
        visible: view.offersFreshStart
        Layout.alignment: Qt.AlignHCenter
        text: "Keep a copy and start fresh"
        onClicked: view.startFresh()
    }
}
