import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// What a locked chat shows until it is unlocked: nothing of its messages.
Rectangle {
    id: page
    objectName: "chatUnlockPage"
    property string name
    property bool authenticating: false
    property bool embedded: false
    signal unlockRequested
    signal backRequested
    color: NoluTheme.tBg

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: NoluTheme.tSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: page.embedded ? NoluTheme.spaceLg : 0
            ChatIconButton {
                visible: !page.embedded
                objectName: "unlockBack"
                iconName: "arrow_back"
                onClicked: page.backRequested()
            }
            Text {
                Layout.fillWidth: true
                text: "Locked Chat"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: bar.height / 2
        spacing: NoluTheme.spaceMd
        width: Math.min(parent.width - NoluTheme.spaceXxl * 2, 420)

        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 84
            Layout.preferredHeight: 84
            Rectangle {
                anchors.fill: parent
                radius: 42
                color: NoluTheme.tPrimary
                opacity: 0.15
            }
            NoluIcon {
                anchors.centerIn: parent
                name: "lock"
                size: 40
                color: NoluTheme.tPrimary
            }
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            // The name stays hidden until the chat is unlocked.
            objectName: "lockedTitle"
            text: "Locked chat"
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textHeadline
            font.weight: Font.ExtraBold
            elide: Text.ElideRight
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "This conversation is locked for your privacy.\nUnlock to view messages."
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "unlockButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: NoluTheme.spaceLg
            Layout.preferredWidth: 200
            Layout.preferredHeight: 48
            enabled: !page.authenticating
            onClicked: page.unlockRequested()
            background: Rectangle {
                radius: NoluTheme.radiusXl
                color: NoluTheme.tPrimary
                opacity: page.authenticating ? 0.7 : 1
            }
            contentItem: Row {
                spacing: NoluTheme.spaceSm
                anchors.centerIn: parent
                BusyIndicator {
                    visible: page.authenticating
                    running: visible
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                NoluIcon {
                    visible: !page.authenticating
                    name: "fingerprint"
                    color: NoluTheme.onPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.authenticating ? "Authenticating…" : "Unlock Chat"
                    color: NoluTheme.onPrimary
                    font.pixelSize: NoluTheme.textBody
                    font.weight: Font.Bold
                }
            }
        }
    }
}
