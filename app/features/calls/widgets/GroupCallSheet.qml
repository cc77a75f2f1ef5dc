import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Starts a group call for every active member; dismissing it does nothing.
Drawer {
    id: sheet
    property bool video: false
    property string groupName
    signal startRequested(bool video)

    objectName: "groupCallSheet"
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    parent: Overlay.overlay
    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    ColumnLayout {
        width: parent.width
        spacing: NoluTheme.spaceMd
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: NoluTheme.spaceMd
            width: 40
            height: 4
            radius: 2
            color: NoluTheme.tDivider
        }
        NoluIcon {
            Layout.alignment: Qt.AlignHCenter
            name: sheet.video ? "video_call" : "add_call"
            size: 48
            color: NoluTheme.saffron
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: sheet.video ? "Start Group Video Call" : "Start Group Voice Call"
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
            font.bold: true
            font.family: NoluTheme.fontFamily
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceXl
            Layout.rightMargin: NoluTheme.spaceXl
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Call all active members of " + sheet.groupName
            textFormat: Text.PlainText
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
            font.family: NoluTheme.fontFamily
        }
        Button {
            objectName: "startGroupCallButton"
            Layout.fillWidth: true
            Layout.margins: NoluTheme.spaceXl
            implicitHeight: 48
            background: Rectangle {
                radius: NoluTheme.radiusMd
                color: NoluTheme.saffron
            }
            // The icon and its label side by side, centred as one: the
            // button sizes its content item to its whole width.
            contentItem: Item {
                implicitWidth: startRow.implicitWidth
                implicitHeight: startRow.implicitHeight
                Row {
                    id: startRow
                    spacing: NoluTheme.spaceSm
                    anchors.centerIn: parent
                    NoluIcon {
                        name: sheet.video ? "videocam" : "call"
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.video ? "Start Video Call" : "Start Voice Call"
                        color: "white"
                        font.pixelSize: NoluTheme.textBodyLarge
                        font.bold: true
                        font.family: NoluTheme.fontFamily
                    }
                }
            }
            onClicked: {
                sheet.close();
                sheet.startRequested(sheet.video);
            }
        }
    }
}
