import QtQuick
import QtQuick.Layouts
import Nolu.App

// The chat list's load error; the tab's controller retries every 5 s while it shows.
ColumnLayout {
    id: view
    property string message
    signal retry
    objectName: "chatsErrorState"
    spacing: NoluTheme.spaceMd

    NoluIcon {
        Layout.alignment: Qt.AlignHCenter
        name: "cloud_off"
        size: 56
        color: NoluTheme.tHint
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "Could not load chats"
        font.pixelSize: NoluTheme.textBodyLarge
        font.weight: Font.Bold
        color: NoluTheme.tText
    }
    Text {
        objectName: "chatsErrorMessage"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 320
        text: view.message
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.pixelSize: NoluTheme.textBody
        color: NoluTheme.tTextSec
    }
    NoluTextButton {
        Layout.alignment: Qt.AlignHCenter
        text: "Retry"
        onClicked: view.retry()
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "Retrying automatically…"
        font.pixelSize: NoluTheme.textCaption
        color: NoluTheme.tHint
    }
}
