import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Across the top of the window while a call runs and its screen is not shown:
// a button that goes back to the call. Under the call's own screen it takes
// no room: the call screens fill the window to its top edge.
Item {
    id: slot
    objectName: "ongoingCallSlot"
    visible: ongoing.shown
    implicitHeight: visible ? row.implicitHeight + 2 * NoluTheme.spaceXs : 0
    height: implicitHeight

    OngoingCallController {
        id: ongoing
    }

    AbstractButton {
        id: bar
        objectName: "ongoingCallBar"
        anchors.fill: parent
        visible: ongoing.shown
        text: ongoing.text
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: ongoing.text
        background: Rectangle {
            color: NoluTheme.success
            border.width: bar.visualFocus ? 2 : 0
            border.color: NoluTheme.onPrimary
        }
        contentItem: Item {
            RowLayout {
                id: row
                anchors.centerIn: parent
                spacing: NoluTheme.spaceSm
                NoluIcon {
                    name: "call"
                    color: NoluTheme.onPrimary
                    size: NoluTheme.iconSm
                }
                Text {
                    objectName: "ongoingCallText"
                    text: ongoing.text
                    color: NoluTheme.onPrimary
                    font.pixelSize: NoluTheme.textCaption
                    font.weight: Font.DemiBold
                    font.family: NoluTheme.fontFamily
                }
            }
        }
        onClicked: ongoing.returnToCall()
        Keys.onReturnPressed: ongoing.returnToCall()
        Keys.onEnterPressed: ongoing.returnToCall()
    }
}
