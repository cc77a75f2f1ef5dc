import QtQuick
import QtQuick.Layouts
import Nolu.App

// No conversations at all.
ColumnLayout {
    id: view
    signal findPeople
    objectName: "emptyChats"
    spacing: NoluTheme.spaceMd

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 120
        implicitHeight: 120
        radius: 60
        color: NoluTheme.primaryContainer
        NoluIcon {
            anchors.centerIn: parent
            name: "chat"
            size: 56
            color: NoluTheme.onPrimaryContainer
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "No chats yet"
        font.pixelSize: NoluTheme.textTitle
        font.weight: Font.Bold
        color: NoluTheme.tText
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "Find people and start chatting!"
        font.pixelSize: NoluTheme.textBody
        color: NoluTheme.tTextSec
    }
    NoluFilledButton {
        Layout.alignment: Qt.AlignHCenter
        text: "Find People"
        onClicked: view.findPeople()
    }
}
